/*
 * Keeps the office's record of intended rates as a tab-separated text file. The record holds one
 * intent and rate list for every board, per-board overrides, and the set of boards still owing a
 * write. intendedRatesText and parseIntendedRates turn it into text and back, with 1-based board
 * numbers in the file. The writers each read, change and rewrite the whole record:
 * intendForAllBoards starts it afresh, intendForBoard adds one board's own rates, and settleBoards
 * updates the owed set from write results.
 */
#include "office/intended_rates.h"

#include "files/office_paths.h"
#include "platform/file_io.h"
#include "rates/rates_grid.h"
#include "text/decimal_text.h"
#include "text/tab_fields.h"
#include "text/text_lines.h"

namespace pelunar {

namespace {

// The file must start with exactly this line; parseIntendedRates rejects any text whose first line
// differs.
constexpr std::string_view kHeading = "PELUNAR intended rates 1";
// A board number past this is no board of any list: a damaged record, not a reason to
// fill memory.
constexpr int kLastBoard = 100000;

std::string_view sourceWord(IntentSource by) {
    switch (by) {
    case IntentSource::Window: return "window";
    case IntentSource::Command: return "pelunarctl";
    case IntentSource::HeadOffice: return "head-office";
    }
    // Reached only for a value outside the three enumerators, which is then written as "window".
    return "window";
}

// Reverses sourceWord; an unknown word gives no source, and the caller then drops the whole intent
// line.
std::optional<IntentSource> sourceOf(std::string_view word) {
    for (const auto by : {IntentSource::Window, IntentSource::Command, IntentSource::HeadOffice})
        if (sourceWord(by) == word) return by;
    return std::nullopt;
}

std::string intentFields(const Intent& intent) {
    return std::string(sourceWord(intent.by)) + "\t" + tabField(intent.at) + "\t" + tabField(intent.document);
}

std::optional<Intent> intentOf(const std::vector<std::string>& fields, std::size_t first) {
    // Needs three fields from `first`: with first = 2, a board line needs at least five fields.
    if (fields.size() < first + 3) return std::nullopt;
    const auto by = sourceOf(fields[first]);
    if (!by) return std::nullopt;
    return Intent{*by, fields[first + 1], fields[first + 2]};
}

std::string rateFields(const RateText& r) { return tabField(r.name) + "\t" + tabField(r.buy) + "\t" + tabField(r.sell); }

std::optional<int> boardOf(const std::string& text) {
    const auto number = parseInt32(text);
    if (!number || *number < 1 || *number > kLastBoard) return std::nullopt;
    // The file counts boards from 1 and the record from 0, so "3" gives index 2; "0", negatives
    // and numbers above kLastBoard give none.
    return *number - 1;
}

} // namespace

Intent intentNow(IntentSource by, std::string document) {
    return {by, iso8601(localTimestampNow()), std::move(document)};
}

const std::vector<RateText>& IntendedRates::ratesFor(int board) const {
    const auto own = boards.find(board);
    // A board written alone gets its own rates; every other board falls back to the record's
    // common ones.
    return own != boards.end() ? own->second.rates : rates;
}

const Intent& IntendedRates::intentFor(int board) const {
    const auto own = boards.find(board);
    return own != boards.end() ? own->second.intent : intent;
}

std::string intendedRatesText(const IntendedRates& record) {
    std::string text = std::string(kHeading) + "\n";
    text += "intent\t" + intentFields(record.intent) + "\n";
    for (const auto& r : record.rates) text += "rate\t" + rateFields(r) + "\n";
    for (const auto& [board, own] : record.boards) {
        // Back to the file's 1-based numbering, so index 2 is written as "3".
        const std::string number = decimalText(board + 1);
        text += "board\t" + number + "\t" + intentFields(own.intent) + "\n";
        for (const auto& r : own.rates) text += "board-rate\t" + number + "\t" + rateFields(r) + "\n";
    }
    // With nothing owed, the line is left out altogether, and parsing then gives an empty set.
    if (!record.owed.empty()) {
        text += "owed";
        for (const int board : record.owed) text += "\t" + decimalText(board + 1);
        text += "\n";
    }
    return text;
}

std::optional<IntendedRates> parseIntendedRates(std::string_view utf8) {
    const TextLines lines = splitLines(utf8);
    // An empty text or a wrong heading gives no record; any later line is kept or skipped on its
    // own.
    if (lines.empty() || lines.front() != kHeading) return std::nullopt;
    IntendedRates record;
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const std::vector<std::string> f = tabFields(lines[n]);
        const std::string& kind = f.front();
        if (kind == "intent") {
            // A malformed intent line leaves the default intent in place; a later valid intent
            // line replaces an earlier one.
            if (const auto intent = intentOf(f, 1)) record.intent = *intent;
        } else if (kind == "rate" && f.size() >= 4) {
            record.rates.push_back({f[1], f[2], f[3]});
        } else if (kind == "board" && f.size() >= 2) {
            const auto board = boardOf(f[1]);
            const auto intent = intentOf(f, 2);
            // A board line with a bad number or intent is dropped, and so are its board-rate
            // lines, which need the board already present.
            if (board && intent) record.boards[*board].intent = *intent;
        } else if (kind == "board-rate" && f.size() >= 5) {
            // Only under a board the record named first.
            const auto board = boardOf(f[1]);
            // count() is checked first because operator[] would otherwise create a board entry
            // with a default intent.
            if (board && record.boards.count(*board) != 0) record.boards[*board].rates.push_back({f[2], f[3], f[4]});
        } else if (kind == "owed") {
            for (std::size_t i = 1; i < f.size(); ++i)
                if (const auto board = boardOf(f[i])) record.owed.insert(*board);
        }
    }
    return record;
}

std::optional<IntendedRates> readIntendedRates(const std::string& folder) {
    const std::string path = officeFilePath(folder, kIntendedRatesFile);
    // A missing file means no record, while an existing file that is not a record also gives none,
    // through the parser.
    if (!fileExists(path)) return std::nullopt;
    return parseIntendedRates(readWholeFile(path));
}

void writeIntendedRates(const std::string& folder, const IntendedRates& record) {
    writeWholeFile(officeFilePath(folder, kIntendedRatesFile), intendedRatesText(record));
}

void intendForAllBoards(const std::string& folder, const Intent& intent, std::vector<RateText> rates) {
    // A fresh record: the per-board overrides and owed boards of the old one are dropped.
    IntendedRates record;
    record.intent = intent;
    record.rates = std::move(rates);
    writeIntendedRates(folder, record);
}

void intendForBoard(const std::string& folder, int board, const Intent& intent, std::vector<RateText> rates) {
    // Starts from the stored record, or from an empty one when there is none, and keeps the other
    // boards and owed set.
    IntendedRates record = readIntendedRates(folder).value_or(IntendedRates{});
    record.boards[board] = {intent, std::move(rates)};
    writeIntendedRates(folder, record);
}

void settleBoards(const std::string& folder, const std::vector<BoardResult>& results) {
    IntendedRates record = readIntendedRates(folder).value_or(IntendedRates{});
    // A copy of the record as read, so the file is rewritten only when the owed set actually
    // changed.
    const IntendedRates before = record;
    for (const auto& r : results) {
        // A board that took its rates owes nothing, nor does one no longer set up.
        if (r.outcome == Outcome::Done || r.outcome == Outcome::Skipped) record.owed.erase(r.boardIndex);
        if (owesAnotherTry(r.outcome)) record.owed.insert(r.boardIndex);
    }
    if (!(record == before)) writeIntendedRates(folder, record);
}

} // namespace pelunar
