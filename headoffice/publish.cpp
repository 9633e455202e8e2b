/*
 * Prepares what the head office sends: the time of issue, the rates from its folder with their
 * checks, the moment a document for one office is issued, the document itself, and a connection
 * that waits for the broker. ratesToPublish loads the folder, and publishProblems checks the rates
 * both as a board would and by reading back a trial document, so a refusal here matches an
 * office's. appliedIssuedOf and issueMoment together pick an issue moment later than what an
 * office already applied, and officeDocument then writes that moment with its expiry.
 */
#include "headoffice/publish.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "files/office_lists.h"
#include "files/rates_file.h"
#include "headoffice/rates_document.h"
#include "office/rate_checks.h"
#include "platform/local_timestamp.h"
#include "rates/rate_rows.h"
#include "rates/rates_grid.h"
#include "text/cp1251_literal.h"

namespace pelunar {

std::string issuedNow() {
    using namespace std::chrono;
    // The clock is read on both sides of the local time, until both readings fall in
    // one second.
    for (;;) {
        const auto before = system_clock::now();
        const LocalTimestamp local = localTimestampNow();
        const auto after = system_clock::now();
        // The local reading was taken between before and after. Only when those two share a second
        // is the local reading known to share that second too, so only then can its fraction be
        // taken from before.
        if (floor<seconds>(before) != floor<seconds>(after)) continue;
        const auto millis = duration_cast<milliseconds>(before - floor<seconds>(before)).count();
        char fraction[8];
        std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(millis));
        std::string text = iso8601(local);
        // The text's seconds end at position 19, so the fraction such as ".042" goes between the
        // seconds and the offset.
        return text.insert(19, fraction);
    }
}

RatesToSend ratesToPublish(const std::string& folder, const std::optional<std::string>& ratesFile) {
    OfficeLists state;
    RatesGrid table;
    runStartupLoad(state, table, folder);
    RatesToSend send;
    // Without the currency list the names would be placeholders, so the rates stay empty and the
    // one problem stops the send.
    if (!state.currencyListRead) {
        send.problems.push_back(std::string("Нет списка валют: в папке нет файла "_cp1251) + kCurrencyListFile);
        return send;
    }
    // The rates of ratesFile overwrite the defaults loaded into the same table before the table is
    // read out.
    if (ratesFile) loadRatesFile(*ratesFile, state.Val, table, state.CurrencyCount);
    send.rates = tableRates(table, state.CurrencyCount);
    for (const auto& p : publishProblems(send.rates)) send.problems.push_back(p.text);
    return send;
}

std::vector<RateProblem> publishProblems(const std::vector<RateText>& rates) {
    RatesGrid table;
    putRates(table, rates);
    std::vector<RateProblem> problems = checkRatesWithoutBoard(table, static_cast<int>(rates.size()));
    // The document's own bounds, read as an office would read it.
    const DocumentReading reading = readRatesDocument(ratesDocumentJson(issuedNow(), rates));
    if (!reading.document)
        problems.push_back({ProblemKind::NotCarried, 0, 0, {}, {}, reading.refusal, reading.refusal});
    return problems;
}

std::optional<std::string> appliedIssuedOf(const std::string& statusPayload) {
    const auto status = nlohmann::json::parse(statusPayload, nullptr, false);
    if (!status.is_object()) return std::nullopt;
    const auto result = status.find("result");
    const auto issued = status.find("issued");
    // A missing or non-string result, or "refused", means no document was applied. Any other
    // result word passes on to the issued check.
    if (result == status.end() || !result->is_string() || *result == resultWord(DocumentResult::Refused))
        return std::nullopt;
    // The issued time must parse as an instant with an offset, so a status whose time cannot be
    // read never moves the issue moment.
    if (issued == status.end() || !issued->is_string() || !instantOf(issued->get<std::string>())) return std::nullopt;
    return issued->get<std::string>();
}

IssueMoment issueMoment(std::int64_t now, std::optional<std::int64_t> applied) {
    // An applied moment equal to now is not below it, so it falls through and yields now+1. For
    // example, now 1000 with applied 900 gives 1000 by the own clock.
    if (!applied || *applied < now) return {now, IssueMoment::Because::OwnClock};
    // kLongestStatusLead is 300000 ms. An applied moment 400000 ms ahead is ignored, while one
    // 5000 ms ahead yields now+5001.
    if (*applied - now > std::chrono::duration_cast<std::chrono::milliseconds>(kLongestStatusLead).count())
        return {now, IssueMoment::Because::StatusAhead};
    return {*applied + 1, IssueMoment::Because::AfterApplied};
}

RatesDocument officeDocument(const std::string& office, std::int64_t issued, int utcOffsetMinutes, int validHours,
                             const std::vector<RateText>& rates) {
    return officeDocument(office, issued, utcOffsetMinutes, std::chrono::hours(validHours), rates);
}

RatesDocument officeDocument(const std::string& office, std::int64_t issued, int utcOffsetMinutes,
                             std::chrono::milliseconds validity, const std::vector<RateText>& rates) {
    RatesDocument document;
    document.office = office;
    document.issued = timestampText(issued, utcOffsetMinutes);
    document.issuedAt = issued;
    // The validity is added in milliseconds; for example, 72 hours adds 259200000.
    document.expiresAt = issued + validity.count();
    document.expires = timestampText(*document.expiresAt, utcOffsetMinutes);
    document.rates = rates;
    return document;
}

Connected connectAndWait(HeadOfficeTransport& transport, std::chrono::milliseconds limit, std::string& reason) {
    // When connect fails, the reason it set is kept and the result is Unreachable.
    if (!transport.connect(reason)) return Connected::Unreachable;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!transport.online()) {
        if (std::chrono::steady_clock::now() >= end) {
            reason = "no answer from the broker in time";
            return Connected::Unreachable;
        }
        // The connection is serviced in 100 ms slices so the deadline is rechecked between slices.
        // A SubscriptionRefused here does not end the wait for the connection itself.
        switch (transport.service(std::chrono::milliseconds(100), reason)) {
        case ConnectionState::Refused:
        case ConnectionState::Untrusted: return Connected::Refused;
        case ConnectionState::Lost: return Connected::Unreachable;
        case ConnectionState::Up:
        case ConnectionState::SubscriptionRefused: break;
        }
    }
    return Connected::Online;
}

} // namespace pelunar
