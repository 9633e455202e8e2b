#include "office/journal.h"

#include <cstdio>

#include "files/office_paths.h"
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

// A value laid out in its positions, or read back from them, ends in the blanks that
// fill them; the journal shows the rate.
std::string withoutFillingBlanks(const std::string& text) {
    const auto end = text.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : text.substr(0, end + 1);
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
        entry.noBoard ? std::string() : std::to_string(static_cast<long long>(entry.boardIndex) + 1),
        entry.noBoard ? std::string() : cp1251::toUtf8(entry.label),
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

std::vector<RateText> receivedRates(const RatesTable& table, int values) {
    std::vector<RateText> rates;
    for (int row = 1; 2 * (row - 1) < values; ++row) {
        RateText r{table.cell(kNameColumn, row), withoutFillingBlanks(table.cell(kBuyColumn, row)), {}};
        if (2 * row <= values) r.sell = withoutFillingBlanks(table.cell(kSellColumn, row));
        rates.push_back(std::move(r));
    }
    return rates;
}

Journal::Journal(std::string folder, TimestampSource now, JournalFiles files)
    : path_(officeFilePath(folder, kJournalFile)), waitingPath_(officeFilePath(folder, kWaitingJournalFile)), now_(std::move(now)),
      files_(std::move(files)) {}

AppendOutcome Journal::append(const JournalEntry& entry) {
    const std::string line = journalLine(now_(), entry);
    // Threads of one program take turns here; other programs are kept apart by the
    // single write of each line.
    const std::lock_guard lock(mutex_);
    return appendAfterWaiting(line);
}

AppendOutcome Journal::appendAfterWaiting(const std::string& line) {
    // Lines that waited go first, with this one, in one write.
    const std::string waiting = files_.take(waitingPath_).value_or(std::string());
    const AppendOutcome appended = files_.append(path_, journalHeading(), waiting + line);
    if (appended.appended) return appended;
    if (!appended.heldByOther) {
        // A journal that cannot be written at all: this line is reported lost, the
        // ones that waited go on waiting.
        if (!waiting.empty()) files_.append(waitingPath_, {}, waiting);
        return appended;
    }
    const AppendOutcome kept = files_.append(waitingPath_, {}, waiting + line);
    if (!kept.appended) return {false, appended.reason + "; " + kWaitingJournalFile + ": " + kept.reason, true};
    return {false,
            std::string("Журнал "_cp1251) + kJournalFile + std::string(" открыт другой программой; строки ждут в "_cp1251) +
                kWaitingJournalFile,
            true};
}

} // namespace pelunar
