// The API's publications: publishing, and what became of each publication.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "headoffice/publish.h"
#include "hq/api.h"
#include "hq/publish_choice.h"
#include "hq/registry.h"
#include "hq/request_bodies.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// Each rate becomes a [name, buy, sell] array, with each text turned from Windows-1251 to UTF-8.
json ratesJsonOf(const std::vector<RateText>& rates) {
    json rows = json::array();
    for (const auto& r : rates)
        rows.push_back(json::array({cp1251::toUtf8(r.name), cp1251::toUtf8(r.buy), cp1251::toUtf8(r.sell)}));
    return rows;
}

json publicationJson(const PublicationView& p, bool withOffices) {
    // A publication as the API shows it. A missing renewal or effective time is null, and so is an
    // empty key.
    json view = {{"publication", p.id},
                 {"user", p.user},
                 {"time", isoTime(p.time)},
                 {"issued", p.issued},
                 {"expires", p.expires},
                 {"renewed", p.renewed ? json(isoTime(*p.renewed)) : json(nullptr)},
                 {"effective", p.effective ? json(*p.effective) : json(nullptr)},
                 {"key", p.key.empty() ? json(nullptr) : json(p.key)},
                 {"rates", ratesJsonOf(p.rates)}};
    json counts = json::object();
    // All five results always appear in counts, each 0 when the publication has none, so a page
    // can read them without checking.
    for (const char* result : {"applied", "partial", "failed", "refused", "waiting"}) {
        const auto it = p.counts.find(result);
        counts[result] = it == p.counts.end() ? 0 : it->second;
    }
    view["counts"] = std::move(counts);
    // Only a single publication lists its offices; the list and the event carry the counts alone.
    if (withOffices) {
        json offices = json::array();
        for (const auto& o : p.offices)
            offices.push_back({{"office", o.office},
                               {"result", o.result},
                               {"reason", o.reason ? json(*o.reason) : json(nullptr)},
                               {"time", o.time ? json(isoTime(*o.time)) : json(nullptr)}});
        view["offices"] = std::move(offices);
    }
    return view;
}

// A refusal of the rates: the first problem as the error, and all of them, each with
// the row and column it concerns (0: the table as a whole), for a page to show beside
// its cells.
ApiResponse ratesRefused(const std::vector<RateProblem>& problems) {
    json list = json::array();
    for (const auto& p : problems)
        list.push_back({{"row", p.row}, {"column", p.column}, {"text", cp1251::toUtf8(p.text)}});
    // problems.front() needs at least one problem; the only caller comes here only with a
    // non-empty list.
    return apiJson(400, {{"error", cp1251::toUtf8(problems.front().text)}, {"problems", std::move(list)}});
}

} // namespace

ApiResponse Api::publish(const ApiRequest& request, const Session& session) {
    const auto body = readPublishBody(request.body);
    if (!body.body) return apiError(400, body.problem);
    const PublishBody& b = *body.body;
    const Millis now = c_.clock();

    // The steps run in order: body, rates, effective time, offices. Any problem ends the call
    // before anything is published or audited.
    const RatesReading reading = readRates(b.rates);
    if (!reading.problems.empty()) return ratesRefused(reading.problems);
    const std::vector<RateText>& rates = reading.rates;

    // When the body gives no validHours, kDefaultValidHours is used, both for the effective time
    // and for the publication itself.
    const int validHours = b.validHours.value_or(kDefaultValidHours);
    const EffectiveTime effective = effectiveTime(b, now, c_.publisher.hourLength(), validHours);
    if (!effective.problem.empty()) return apiError(400, effective.problem);

    Registry registry(c_.db);
    // chooseOffices picks the offices the body asks for from the registry, or gives the reason it
    // cannot.
    const OfficeChoice choice = chooseOffices(registry, b);
    if (!choice.problem.empty()) return apiError(400, choice.problem);
    const std::vector<std::string>& offices = choice.offices;

    // publisher.publish returns the publication's number, which the audit, the event and the
    // answer all use.
    const std::int64_t id = c_.publisher.publish({session.user, offices, rates, effective.at, validHours});
    // The detail holds the number, the count of offices and, when given, the effective time. The
    // literals are turned to UTF-8 first, so the whole detail is UTF-8.
    audit(session, request, "publish",
          cp1251::toUtf8("публикация № "_cp1251) + std::to_string(id) + cp1251::toUtf8(", офисов: "_cp1251) +
              std::to_string(offices.size()) +
              (effective.at ? cp1251::toUtf8(", вступает в силу "_cp1251) + isoTime(*effective.at) : ""));
    c_.wake();
    // The event is built only when someone is listening, and only if the record finds the
    // publication just written.
    if (c_.events.anyone())
        if (const auto view = Publications(c_.db).find(id))
            c_.events.publish("publication", publicationJson(*view, false).dump());
    return apiJson(201, {{"publication", id}});
}

ApiResponse Api::publications(const ApiRequest& request) {
    // limit defaults to 50 and may go up to 1000.
    const auto limit = queryNumber(request, "limit", 50, 1000);
    if (!limit.value) return apiError(400, limit.problem);
    json list = json::array();
    for (const auto& p : Publications(c_.db).latest(*limit.value)) list.push_back(publicationJson(p, false));
    return apiJson(200, list);
}

ApiResponse Api::publication(const std::string& id) {
    std::int64_t number = 0;
    // At most 18 digits keeps number below 10^18, inside std::int64_t. An id holding anything but
    // digits is answered with 404, not 400.
    bool digits = !id.empty() && id.size() <= 18;
    for (const char c : id) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) number = number * 10 + (c - '0');
    }
    const auto view = digits ? Publications(c_.db).find(number) : std::nullopt;
    if (!view) return apiError(404, "Нет такой публикации"_cp1251);
    return apiJson(200, publicationJson(*view, true));
}

ApiResponse Api::rateHistory(const ApiRequest& request) {
    const auto currency = request.query.find("currency");
    // A missing or empty currency is refused; since defaults to 0, meaning all of history.
    if (currency == request.query.end() || currency->second.empty())
        return apiError(400, "currency: нужно название валюты"_cp1251);
    const auto since = queryTime(request, "since");
    if (!since.value) return apiError(400, since.problem);
    json points = json::array();
    for (const auto& p : Publications(c_.db).rateHistory(currency->second, *since.value))
        points.push_back({{"publication", p.publication},
                          {"time", isoTime(p.time)},
                          {"effective", p.effective ? json(*p.effective) : json(nullptr)},
                          {"buy", cp1251::toUtf8(p.buy)},
                          {"sell", cp1251::toUtf8(p.sell)}});
    return apiJson(200, points);
}

} // namespace pelunar::hq
