#pragma once
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "office/journal.h"
#include "office/outcome.h"
#include "rates/rate_rows.h"
#include "rates/rates_table.h"

namespace pelunar {

// The office's intended rates: what its boards are meant to show now, whoever set it
// (the window, pelunarctl, the head office's follower), and which boards still owe a
// write of them. Kept in the office folder beside the lists, written under the office
// lock before any board is written, so that a board tried again later (by the
// follower's retries, or the next write) gets the rates the office means now, never
// an older document's. default.txt stays the rates saved for the next start.
inline constexpr const char* kIntendedRatesFile = ".pelunar-intended";

enum class IntentSource { Window, Command, HeadOffice };

// Who set the rates, and when.
struct Intent {
    IntentSource by = IntentSource::Window;
    std::string at;       // ISO 8601 with the offset, the office's clock
    std::string document; // the head office document's `issued`, when it set them
    bool operator==(const Intent&) const = default;
};

// An intent of now, by the office's clock.
Intent intentNow(IntentSource by, std::string document = {});

struct IntendedRates {
    // What every board is to show: the table's cells, names, buy and sell, row by row.
    Intent intent;
    std::vector<RateText> rates;
    // Boards written alone since (indices from 0): those show rates of their own.
    struct Board {
        Intent intent;
        std::vector<RateText> rates;
        bool operator==(const Board&) const = default;
    };
    std::map<int, Board> boards;
    // Boards that have not taken their rates (absent, failed, stopped).
    std::set<int> owed;

    const std::vector<RateText>& ratesFor(int board) const;
    const Intent& intentFor(int board) const;
    bool operator==(const IntendedRates&) const = default;
};

// The record as its file holds it (UTF-8, one item a line, tab-separated) and back.
// Lines that are not understood are passed over; a text that is not a record gives
// none.
std::string intendedRatesText(const IntendedRates& record);
std::optional<IntendedRates> parseIntendedRates(std::string_view utf8);

// The record of the office folder `folder` (empty: the working directory); none when
// nothing was ever written there. Raises Error when the file is there but unreadable.
std::optional<IntendedRates> readIntendedRates(const std::string& folder);
// Replaces the record whole, or raises Error and leaves it as it was.
void writeIntendedRates(const std::string& folder, const IntendedRates& record);

// The changes every writer makes, each reading the record, changing it and writing it
// back; the caller holds the office lock. Each raises Error as the two above do.
//
// Every board is to show `rates` from now: no board keeps rates of its own, and none
// owes an earlier write.
void intendForAllBoards(const std::string& folder, const Intent& intent, std::vector<RateText> rates);
// Board `board` alone is to show `rates`.
void intendForBoard(const std::string& folder, int board, const Intent& intent, std::vector<RateText> rates);
// After the boards were tried: a board that took its rates owes nothing, nor does one
// no longer set up (Skipped); one that did not take them for a reason another try may
// mend owes them; the others (Refused) stay as they were.
void settleBoards(const std::string& folder, const std::vector<BoardResult>& results);

} // namespace pelunar
