#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "office/outcome.h"
#include "platform/append_file.h"
#include "platform/local_timestamp.h"
#include "rates/rates_table.h"

namespace pelunar {

inline constexpr const char* kJournalFile = "journal.csv";

enum class JournalAction { Write, Read, Clock, Check, Document };

// One currency's rates as the journal lists them (Windows-1251).
struct RateText {
    std::string name;
    std::string buy;
    std::string sell;
};

// One exchange with one board. Texts are Windows-1251; the journal turns them into
// UTF-8.
struct JournalEntry {
    int boardIndex = 0;
    std::string label;
    std::string port;
    JournalAction action = JournalAction::Write;
    Outcome outcome = Outcome::Done;
    std::vector<RateText> rates;
};

using TimestampSource = std::function<LocalTimestamp()>;

// 2026-12-16T09:00:00+03:00
std::string iso8601(const LocalTimestamp& time);
// The first line of a new journal, with the byte-order mark, UTF-8, CR LF.
std::string journalHeading();
// One exchange as a journal line: UTF-8, fields split by ';' and quoted where they
// must be, CR LF.
std::string journalLine(const LocalTimestamp& time, const JournalEntry& entry);
// Rows 1..currencies of the table: what a board that shows that many is sent.
std::vector<RateText> journalRates(const RatesTable& table, int currencies);

// The office's journal: journal.csv in the office folder, shared by the window, a
// cron job and the head-office follower. Appending is safe from several threads and
// several programs at once.
class Journal {
public:
    explicit Journal(std::string folder = {}, TimestampSource now = localTimestampNow);

    // Never throws: a journal that cannot be written is reported by the caller and
    // the exchanges go on.
    AppendOutcome append(const JournalEntry& entry);
    const std::string& path() const { return path_; }

private:
    std::string path_;
    TimestampSource now_;
    std::mutex mutex_;
};

} // namespace pelunar
