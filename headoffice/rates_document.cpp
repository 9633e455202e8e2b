/*
 * Reads and writes the rates document and the office status, with the timestamp arithmetic they
 * need. instantOf and utcOffsetOf parse ISO 8601 with a required offset into milliseconds since
 * 1970 UTC, and timestampText writes one back with a chosen offset, both through the civil-day
 * conversions. readRatesDocument checks a document's size, JSON shape, timestamps and every rate
 * text against the board's Windows-1251 limits, refusing with a Windows-1251 message;
 * ratesDocumentJson writes the same fields in reading order. The status side sums board outcomes
 * into a result and writes status and refusal JSON.
 */
#include "headoffice/rates_document.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#include "rates/rate_rows.h"
#include "rates/rates_grid.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar {

namespace {

using nlohmann::json;

std::string refusal(std::string_view cp1251Text) { return std::string(cp1251Text); }

// A run of exactly `count` digits at `at`; its value, or none.
std::optional<int> digits(std::string_view text, std::size_t at, std::size_t count) {
    // A run that would pass the end is refused, so a short text is never read past its size.
    if (at + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        // Callers here read at most four digits, so value stays far inside int.
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are shifted to start in March so the leap day falls last. For example, February 29
    // becomes day (153*11+2)/5 + 28 = 365 of its March-based year.
    y -= m <= 2;
    // An era is a 400-year cycle of 146097 days. Subtracting 399 first makes the division round
    // down for negative years.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, which rebases the result on 1970.
    return era * 146097 + doe - 719468;
}

// The day of the proleptic Gregorian calendar that is `days` after 1970-01-01.
void civilFromDays(std::int64_t days, std::int64_t& y, int& m, int& d) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // yoe falls in 0..399. The subtractions and addition correct for the leap days of the 4-, 100-
    // and 400-year rules.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    // This undoes the March-based shift: mp 0..9 are March to December, and 10 and 11 are January
    // and February of the next year.
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = yoe + era * 400 + (m <= 2);
}

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian leap rule: divisible by 4 but not by 100, unless divisible by 400.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// A text of the document in the core's encoding, or none when it has no Windows-1251
// form (a character would turn into '?').
std::optional<std::string> boardText(const std::string& utf8) {
    std::string text = cp1251::fromUtf8(utf8);
    // A character with no Windows-1251 form does not survive the round trip, for example coming
    // back as '?', so the text is refused.
    if (cp1251::toUtf8(text) != utf8) return std::nullopt;
    return text;
}

DocumentReading refused(std::string_view cp1251Text) { return {std::nullopt, refusal(cp1251Text)}; }

std::string rowRefusal(std::size_t row, std::string_view what) {
    return std::string("Строка "_cp1251) + std::to_string(row + 1) + ": " + std::string(what);
}

// A line break inside a name would split valuts.txt's line in two and shift every
// later currency; a tab or any other control character has no place on a board.
std::optional<unsigned> controlCharacterIn(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes below 0x20 and 0x7F count as control characters. Bytes from 0x80 up are
        // Windows-1251 letters and pass.
        if (byte < 0x20 || byte == 0x7F) return byte;
    }
    return std::nullopt;
}

constexpr const char* kColumnNames[] = {"название", "покупка", "продажа"};

// Where the offset of a timestamp starts (after the seconds and any fraction), or none
// when what comes before it is not of the form.
std::optional<std::size_t> offsetStart(std::string_view t) {
    // Position 19 follows YYYY-MM-DDTHH:MM:SS, and at least one character must follow it for the
    // offset.
    if (t.size() < 20) return std::nullopt;
    std::size_t at = 19;
    // A fraction after '.' or ',' may have any number of digits but at least one. For example,
    // ":05.1234Z" puts the offset at 24.
    if (t[at] == '.' || t[at] == ',') {
        const std::size_t first = ++at;
        while (at < t.size() && t[at] >= '0' && t[at] <= '9') ++at;
        if (at == first) return std::nullopt;
    }
    return at;
}

// The offset in minutes that starts at `at`: Z, or +HH:MM / -HH:MM, ending the text.
std::optional<int> offsetAt(std::string_view t, std::size_t at) {
    // The offset must end the text exactly: Z takes one character and ±HH:MM takes six.
    if (at + 1 == t.size() && (t[at] == 'Z' || t[at] == 'z')) return 0;
    if (at + 6 == t.size() && (t[at] == '+' || t[at] == '-') && t[at + 3] == ':') {
        const auto oh = digits(t, at + 1, 2), om = digits(t, at + 4, 2);
        if (!oh || !om || *oh > 23 || *om > 59) return std::nullopt;
        // For example, -05:30 gives -330.
        return (*oh * 60 + *om) * (t[at] == '-' ? -1 : 1);
    }
    return std::nullopt;
}

// A member that, when present, is a timestamp: its text and moment, or a refusal.
std::optional<std::string> readTimestamp(const json& root, const char* name, std::string_view what,
                                         std::string& text, std::optional<std::int64_t>& at) {
    const auto member = root.find(name);
    // An absent member is no refusal and leaves text and at untouched.
    if (member == root.end()) return std::nullopt;
    const std::string named = std::string(what) + " (" + name + ")";
    if (!member->is_string()) return named + std::string(" не строка"_cp1251);
    text = member->get<std::string>();
    at = instantOf(text);
    if (!at) return named + std::string(" не в виде ISO 8601 со смещением от UTC"_cp1251);
    return std::nullopt;
}

} // namespace

std::optional<int> utcOffsetOf(std::string_view t) {
    if (!instantOf(t)) return std::nullopt;
    // instantOf has already found the offset's start, so the dereference holds.
    return offsetAt(t, *offsetStart(t));
}

std::string timestampText(std::int64_t at, int utcOffsetMinutes) {
    // The moment is moved to local milliseconds first, so the day and hour come out as the
    // offset's clock shows them.
    const std::int64_t local = at + static_cast<std::int64_t>(utcOffsetMinutes) * 60'000;
    // This is floor division for moments before 1970: local -1 gives day -1 and inDay 86399999,
    // that is 23:59:59.999.
    const std::int64_t days = (local >= 0 ? local : local - 86'399'999) / 86'400'000;
    const std::int64_t inDay = local - days * 86'400'000;
    std::int64_t year = 0;
    int month = 0, day = 0;
    civilFromDays(days, year, month, day);
    // The sign is written separately, and the hours and minutes come from the absolute offset.
    const int offset = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", static_cast<int>(year), month,
                  day, static_cast<int>(inDay / 3'600'000), static_cast<int>(inDay / 60'000 % 60),
                  static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000), utcOffsetMinutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
    return text;
}

std::optional<std::int64_t> instantOf(std::string_view t) {
    // 2026-12-16T09:00:00
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != 't') || t[13] != ':' ||
        t[16] != ':')
        return std::nullopt;
    const auto year = digits(t, 0, 4), month = digits(t, 5, 2), day = digits(t, 8, 2);
    const auto hour = digits(t, 11, 2), minute = digits(t, 14, 2), second = digits(t, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 || *minute > 59 ||
        *second > 59)
        return std::nullopt;
    const auto at = offsetStart(t);
    if (!at) return std::nullopt;
    int millis = 0;
    // Only the first three fraction digits count. ".5" reads 5 and is then multiplied by 10 twice
    // to give 500 ms, while ".12345" gives 123.
    for (std::size_t i = 20; i < std::min<std::size_t>(*at, 23); ++i) millis = millis * 10 + (t[i] - '0');
    for (std::size_t n = *at > 20 ? *at - 20 : 0; n < 3; ++n) millis *= 10;
    const auto offsetMinutes = offsetAt(t, *at);
    if (!offsetMinutes) return std::nullopt;
    // The offset is subtracted to reach UTC: 09:00+03:00 is 06:00 UTC.
    const std::int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second -
                                 static_cast<std::int64_t>(*offsetMinutes) * 60;
    return seconds * 1000 + millis;
}

DocumentReading readRatesDocument(std::string_view utf8) {
    // The size is checked before parsing, so an oversized text is never parsed.
    if (utf8.size() > kMaxDocumentBytes) return refused("Документ больше 1 МиБ"_cp1251);
    const json root = json::parse(utf8.begin(), utf8.end(), nullptr, false);
    // Parsing without exceptions yields a discarded value on bad JSON, and that value is refused
    // here.
    if (root.is_discarded() || !root.is_object()) return refused("Документ не является объектом JSON"_cp1251);

    RatesDocument document;
    const auto issued = root.find("issued");
    if (issued == root.end()) return refused("В документе нет времени выпуска (issued)"_cp1251);
    if (!issued->is_string()) return refused("Время выпуска (issued) не строка"_cp1251);
    document.issued = issued->get<std::string>();
    const auto at = instantOf(document.issued);
    if (!at) return refused("Время выпуска (issued) не в виде ISO 8601 со смещением от UTC"_cp1251);
    document.issuedAt = *at;

    // office is optional, but when present it must be a non-empty string.
    if (const auto office = root.find("office"); office != root.end()) {
        if (!office->is_string()) return refused("Адрес офиса (office) не строка"_cp1251);
        document.office = office->get<std::string>();
        if (document.office.empty()) return refused("Адрес офиса (office) пуст"_cp1251);
    }
    // expires and effective are optional, and each must be an ISO 8601 timestamp with an offset
    // when present.
    if (auto wrong = readTimestamp(root, "expires", "Срок действия"_cp1251, document.expires, document.expiresAt))
        return {std::nullopt, std::move(*wrong)};
    if (auto wrong =
            readTimestamp(root, "effective", "Время вступления в силу"_cp1251, document.effective, document.effectiveAt))
        return {std::nullopt, std::move(*wrong)};

    const auto rates = root.find("rates");
    if (rates == root.end() || !rates->is_array()) return refused("В документе нет списка курсов (rates)"_cp1251);
    // The row count is checked before any row is read.
    if (rates->size() > kMaxDocumentRows) return refused("В документе больше 255 строк курсов"_cp1251);
    for (std::size_t row = 0; row < rates->size(); ++row) {
        const json& r = (*rates)[row];
        if (!r.is_array() || r.size() != 3 || !r[0].is_string() || !r[1].is_string() || !r[2].is_string())
            return {std::nullopt, rowRefusal(row, "не три строки (название, покупка, продажа)"_cp1251)};
        std::string texts[3];
        for (std::size_t i = 0; i < 3; ++i) {
            // Each of the three texts is checked in turn: first the encoding, then the length in
            // Windows-1251 bytes (one per character), then control characters.
            const auto text = boardText(r[i].get<std::string>());
            if (!text) return {std::nullopt, rowRefusal(row, "текст, которого нет в кодировке Windows-1251"_cp1251)};
            if (text->size() > kMaxDocumentText)
                return {std::nullopt, rowRefusal(row, "текст длиннее 255 символов"_cp1251)};
            if (const auto code = controlCharacterIn(*text))
                return {std::nullopt,
                        rowRefusal(row, cp1251::fromUtf8(std::string(kColumnNames[i]) + " содержит управляющий символ (код " +
                                                         std::to_string(*code) + ")"))};
            texts[i] = *text;
        }
        document.rates.push_back({texts[0], texts[1], texts[2]});
    }
    // A document that was read carries an empty refusal.
    return {std::move(document), {}};
}

std::string ratesDocumentJson(const RatesDocument& document) {
    using ordered = nlohmann::ordered_json;
    ordered rows = ordered::array();
    for (const auto& r : document.rates)
        rows.push_back(ordered::array({cp1251::toUtf8(r.name), cp1251::toUtf8(r.buy), cp1251::toUtf8(r.sell)}));
    // Ordered as people read it: for whom and when first, then what.
    ordered text = ordered::object();
    // office, expires and effective are written only when set, matching their optional reading;
    // issued and rates are always written.
    if (!document.office.empty()) text["office"] = document.office;
    text["issued"] = document.issued;
    if (!document.expires.empty()) text["expires"] = document.expires;
    if (!document.effective.empty()) text["effective"] = document.effective;
    text["rates"] = std::move(rows);
    // The replace handler makes dump substitute invalid UTF-8 instead of throwing.
    return text.dump(-1, ' ', false, ordered::error_handler_t::replace);
}

std::string ratesDocumentJson(const std::string& issued, const std::vector<RateText>& rates) {
    RatesDocument document;
    document.issued = issued;
    document.rates = rates;
    return ratesDocumentJson(document);
}

bool isNewerThan(const RatesDocument& document, const std::optional<std::string>& lastIssued) {
    if (!lastIssued) return true;
    const auto last = instantOf(*lastIssued);
    // A last issue time that does not parse lets any document count as newer. An equal moment is
    // not newer.
    return !last || document.issuedAt > *last;
}

DocumentResult DocumentStatus::result() const {
    if (refused) return DocumentResult::Refused;
    int took = 0;
    int failed = 0;
    for (const auto& b : boards) {
        // Skipped boards count neither way. Two Done, one Skipped and one other give Partial, and
        // only Skipped boards give Failed.
        if (b.outcome == Outcome::Done) {
            ++took;
        } else if (b.outcome != Outcome::Skipped) {
            ++failed;
        }
    }
    if (took == 0) return DocumentResult::Failed;
    return failed == 0 ? DocumentResult::Applied : DocumentResult::Partial;
}

const char* resultWord(DocumentResult result) {
    switch (result) {
    case DocumentResult::Applied: return "applied";
    case DocumentResult::Partial: return "partial";
    case DocumentResult::Failed: return "failed";
    case DocumentResult::Refused: return "refused";
    }
    // Reached only for a value outside the enum's cases.
    return "refused";
}

std::string statusDocumentJson(const DocumentStatus& status) {
    json problems = json::array();
    for (const auto& p : status.problems) problems.push_back(cp1251::toUtf8(p));
    json boards = json::array();
    for (const auto& b : status.boards) {
        // Boards are numbered from 1 in the status.
        json board = {{"board", b.boardIndex + 1},
                      {"label", cp1251::toUtf8(b.label)},
                      {"result", cp1251::toUtf8(outcomeWord(b.outcome))}};
        // Positions, shown rows and verification are written only for boards with an entry in
        // shown.
        if (const auto shown = status.shown.find(b.boardIndex); shown != status.shown.end()) {
            json rows = json::array();
            for (const auto& r : shown->second.rows)
                rows.push_back(json::array({cp1251::toUtf8(r.name), cp1251::toUtf8(r.buy), cp1251::toUtf8(r.sell)}));
            board["positions"] = shown->second.positions;
            board["shown"] = std::move(rows);
            board["verified"] = shown->second.verified;
        }
        boards.push_back(std::move(board));
    }
    json document = {{"issued", status.issued},
                     {"applied", status.applied},
                     {"result", resultWord(status.result())},
                     {"problems", std::move(problems)},
                     {"boards", std::move(boards)}};
    // The key and its verification appear only for a signed document.
    if (!status.signedBy.empty()) {
        document["key"] = status.signedBy;
        document["verified"] = status.signatureVerified;
    }
    if (!status.expires.empty()) document["expires"] = status.expires;
    // recorded is written only when false, so its absence means recorded.
    if (!status.recorded) document["recorded"] = false;
    return document.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string refusalStatusJson(const std::string& lastApplied, const StatusRefusal& refusal) {
    json status = json::parse(lastApplied, nullptr, false);
    // A last status that is not a JSON object is replaced by a refused skeleton. Otherwise the
    // last applied status is kept and only its refused member is added or replaced.
    if (status.is_discarded() || !status.is_object())
        status = {{"issued", ""},
                  {"applied", ""},
                  {"result", resultWord(DocumentResult::Refused)},
                  {"problems", json::array({cp1251::toUtf8(refusal.reason)})},
                  {"boards", json::array()}};
    status["refused"] = {
        {"issued", refusal.issued}, {"time", refusal.time}, {"reason", cp1251::toUtf8(refusal.reason)}};
    return status.dump(-1, ' ', false, json::error_handler_t::replace);
}

void fillTable(RatesTable& table, const RatesDocument& document) { putRates(table, document.rates); }

} // namespace pelunar
