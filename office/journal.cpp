#include "office/journal.h"

#include <cstdio>

#include "rates/rates_grid.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar {

namespace {

std::string_view actionWord(JournalAction action) {
    switch (action) {
    case JournalAction::Write: return "запись"_cp1251;
    case JournalAction::Read: return "чтение"_cp1251;
    case JournalAction::Clock: return "время"_cp1251;
    case JournalAction::Check: return "проверка"_cp1251;
    case JournalAction::Document: return "документ"_cp1251;
    }
    return {};
}

// RFC 4180: a field holding the separator, a quote or a line break is quoted, and its
// quotes doubled. A leading blank is quoted too, or a spreadsheet would lose it.
std::string csvField(const std::string& utf8) {
    const bool quote = utf8.find_first_of(";\"\r\n") != std::string::npos ||
                       (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
    if (!quote) return utf8;
    std::string out = "\"";
    for (const char c : utf8) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string twoDigits(int v) {
    std::string text = std::to_string(v);
    return text.size() < 2 ? "0" + text : text;
}

} // namespace

std::string iso8601(const LocalTimestamp& t) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    return std::string(buffer) + (t.utcOffsetMinutes < 0 ? "-" : "+") + twoDigits(offset / 60) + ":" +
           twoDigits(offset % 60);
}

std::string journalHeading() {
    return "\xEF\xBB\xBF" + cp1251::toUtf8("Время;Табло;Название;Порт;Действие;Итог;Курсы"_cp1251) + "\r\n";
}

std::string journalLine(const LocalTimestamp& time, const JournalEntry& entry) {
    std::string rates;
    for (const auto& r : entry.rates) {
        if (!rates.empty()) rates += ", ";
        rates += r.name + " " + r.buy + "/" + r.sell;
    }
    const std::string fields[] = {
        iso8601(time),
        std::to_string(static_cast<long long>(entry.boardIndex) + 1),
        cp1251::toUtf8(entry.label),
        cp1251::toUtf8(entry.port),
        cp1251::toUtf8(actionWord(entry.action)),
        cp1251::toUtf8(outcomeWord(entry.outcome)),
        cp1251::toUtf8(rates),
    };
    std::string line;
    for (const auto& f : fields) line += csvField(f) + ';';
    line.back() = '\r';
    return line + "\n";
}

std::vector<RateText> journalRates(const RatesTable& table, int currencies) {
    std::vector<RateText> rates;
    for (int row = 1; row <= currencies; ++row)
        rates.push_back({table.cell(kNameColumn, row), table.cell(kBuyColumn, row), table.cell(kSellColumn, row)});
    return rates;
}

Journal::Journal(std::string folder, TimestampSource now)
    : path_(folder.empty() ? std::string(kJournalFile) : folder + "/" + kJournalFile), now_(std::move(now)) {}

AppendOutcome Journal::append(const JournalEntry& entry) {
    const std::string line = journalLine(now_(), entry);
    // Threads of one program take turns here; other programs are kept apart by the
    // single write of each line.
    const std::lock_guard lock(mutex_);
    return appendLine(path_, journalHeading(), line);
}

} // namespace pelunar
