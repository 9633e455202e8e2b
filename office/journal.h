#pragma once
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "office/outcome.h"
#include "platform/append_file.h"
#include "platform/local_timestamp.h"
#include "rates/rate_text.h"
#include "rates/rates_table.h"

namespace pelunar {

inline constexpr const char* kJournalFile = "journal.csv";
// Lines that could not go into the journal while another program held it, in the
// order they came, until the journal can be appended to again.
inline constexpr const char* kWaitingJournalFile = "journal.pending.csv";

enum class JournalAction { Write, Read, Clock, Check, Document };

// One exchange with one board. Texts are Windows-1251; the journal turns them into
// UTF-8.
struct JournalEntry {
    int boardIndex = 0;
    std::string label;
    std::string port;
    JournalAction action = JournalAction::Write;
    Outcome outcome = Outcome::Done;
    std::vector<RateText> rates;
    // About the office, no board of it (a head office document refused before any
    // board was looked at): Табло and Название stay empty.
    bool noBoard = false;
};

using TimestampSource = std::function<LocalTimestamp()>;

// 2026-12-16T09:00:00+03:00
std::string iso8601(const LocalTimestamp& time);
// The first line of a new journal, with the byte-order mark, UTF-8, CR LF.
std::string journalHeading();
// One exchange as a journal line: UTF-8, fields split by ';' and quoted where they
// must be, CR LF.
std::string journalLine(const LocalTimestamp& time, const JournalEntry& entry);
// The rows a read's reply reached, `values` values in table order (buy, then sell of
// each row): the texts the board sent, without the blanks that fill their positions.
std::vector<RateText> receivedRates(const RatesTable& table, int values);

// How the journal reaches its files: the platform's appending, or a test's.
struct JournalFiles {
    std::function<AppendOutcome(const std::string& path, std::string_view heading, std::string_view line)> append =
        appendLine;
    std::function<std::optional<std::string>(const std::string& path)> take = takeFile;
};

// The office's journal: journal.csv in the office folder, shared by the window, a
// cron job and the head-office follower. Appending is safe from several threads and
// several programs at once.
class Journal {
public:
    explicit Journal(std::string folder = {}, TimestampSource now = localTimestampNow, JournalFiles files = {});

    // Never throws: a journal that cannot be written is reported by the caller and
    // the exchanges go on. While another program holds the journal (a spreadsheet on
    // Windows opens it without sharing), lines wait in journal.pending.csv beside it,
    // and go into the journal, in order, before the next line that finds it free.
    AppendOutcome append(const JournalEntry& entry);
    const std::string& path() const { return path_; }

private:
    AppendOutcome appendAfterWaiting(const std::string& line);

    std::string path_;
    std::string waitingPath_;
    TimestampSource now_;
    JournalFiles files_;
    std::mutex mutex_;
};

} // namespace pelunar
