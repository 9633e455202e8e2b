// The API's offices: what each shows, its history, and the registry.
#include <nlohmann/json.hpp>

#include "hq/api.h"
#include "hq/board_faces.h"
#include "hq/office_rows.h"
#include "hq/publications.h"
#include "hq/registry.h"
#include "hq/request_bodies.h"
#include "hq/status_log.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// Both the default and the largest allowed limit for an office's history.
constexpr int kLongestHistory = 10'000;

// The problem of the first of `groups` that cannot be a group, or empty.
std::string groupsProblem(const std::vector<std::string>& groups) {
    // Too many groups is reported before any single group is checked; otherwise the first group
    // with a problem decides.
    if (groups.size() > kMaxGroups) return std::string("Больше 16 групп у одного офиса"_cp1251);
    for (const auto& g : groups)
        if (auto problem = groupProblem(g); !problem.empty()) return problem;
    return {};
}

// Joins with ", ": {"a", "b"} gives "a, b", and an empty list gives an empty text.
std::string listed(const std::vector<std::string>& texts) {
    std::string text;
    for (const auto& t : texts) text += (text.empty() ? "" : ", ") + t;
    return text;
}

} // namespace

ApiResponse Api::offices() { return apiJson(200, officeRows(c_.db, c_.clock())); }

ApiResponse Api::office(const std::string& office) {
    // Given an office, officeRows returns that office's row, or null when the office is unknown,
    // which is the 404.
    json row = officeRows(c_.db, c_.clock(), office);
    if (row.is_null()) return apiError(404, "Нет такого офиса"_cp1251);
    const auto state = StatusLog(c_.db).state(office);
    // status stays null when the record has no state for the office or its state holds no status.
    const OfficeStatus* status = state && state->status ? &*state->status : nullptr;
    std::optional<std::vector<RateText>> rates;
    // Rates are looked up only when the status names the document it was issued and the record
    // holds that document for this office; otherwise the faces are built without them.
    if (status && !status->issued.empty()) {
        Publications publications(c_.db);
        if (const auto document = publications.documentIssued(office, status->issued))
            rates = publications.ratesOf(document->publication);
    }
    // boardFacesJson takes both as pointers, with null meaning not known.
    row["faces"] = boardFacesJson(status, rates ? &*rates : nullptr);
    return apiJson(200, row);
}

ApiResponse Api::officeHistory(const ApiRequest& request, const std::string& office) {
    const auto since = queryTime(request, "since");
    if (!since.value) return apiError(400, since.problem);
    // limit defaults to the most allowed.
    const auto limit = queryNumber(request, "limit", kLongestHistory, kLongestHistory);
    if (!limit.value) return apiError(400, limit.problem);
    // The query is checked before the office's existence, so a bad since or limit is a 400 even
    // for an unknown office.
    if (officeRows(c_.db, c_.clock(), office).is_null()) return apiError(404, "Нет такого офиса"_cp1251);
    json changes = json::array();
    for (const auto& change : StatusLog(c_.db).history(office, *since.value, *limit.value))
        changes.push_back({{"id", change.id},
                           {"time", isoTime(change.time)},
                           {"kind", changeKindName(change.kind)},
                           {"status", change.status ? json::parse(storedStatusJson(*change.status)) : json(nullptr)}});
    return apiJson(200, changes);
}

ApiResponse Api::addOffice(const ApiRequest& request, const Session& session) {
    const auto body = readOfficeBody(request.body);
    if (!body.body) return apiError(400, body.problem);
    const OfficeBody& b = *body.body;
    // The id, name and group checks run in that order, and the first problem found is the answer.
    for (const std::string& problem : {officeIdProblem(b.office), officeNameProblem(b.name), groupsProblem(b.groups)})
        if (!problem.empty()) return apiError(400, problem);
    // Registry reports an id already present as Exists, which is answered 409 with nothing audited
    // or woken.
    if (Registry(c_.db).add(b.office, b.name, b.groups, c_.clock()) == OfficeChange::Exists)
        return apiError(409, "Офис с таким кодом уже зарегистрирован"_cp1251);
    // For example, office 12 named North in groups a and b gives 12 "North" [a, b]; an empty name
    // and an empty group list are left out.
    audit(session, request, "office-add", b.office + (b.name.empty() ? "" : " \"" + b.name + "\"") +
                                              (b.groups.empty() ? "" : " [" + listed(b.groups) + "]"));
    // wake lets the engine act on the new office; the answer is the office's row as it now stands.
    c_.wake();
    return apiJson(201, officeRows(c_.db, c_.clock(), b.office));
}

ApiResponse Api::changeOffice(const ApiRequest& request, const Session& session, const std::string& office) {
    const auto body = readOfficeChangeBody(request.body);
    if (!body.body) return apiError(400, body.problem);
    const OfficeChangeBody& b = *body.body;
    // Only the fields present in the body are checked and changed; an absent field keeps its
    // value.
    if (b.name)
        if (auto problem = officeNameProblem(*b.name); !problem.empty()) return apiError(400, problem);
    if (b.groups)
        if (auto problem = groupsProblem(*b.groups); !problem.empty()) return apiError(400, problem);
    if (Registry(c_.db).update(office, b.name, b.groups) == OfficeChange::NoSuchOffice)
        return apiError(404, "Нет такого офиса в реестре"_cp1251);
    // The detail names only what was given: with groups alone it reads 12 [a, b].
    std::string detail = office;
    if (b.name) detail += " \"" + *b.name + "\"";
    if (b.groups) detail += " [" + listed(*b.groups) + "]";
    audit(session, request, "office-change", detail);
    c_.wake();
    return apiJson(200, officeRows(c_.db, c_.clock(), office));
}

ApiResponse Api::removeOffice(const ApiRequest& request, const Session& session, const std::string& office) {
    // An unknown office is a 404, with nothing audited and the engine not woken.
    if (Registry(c_.db).remove(office) == OfficeChange::NoSuchOffice)
        return apiError(404, "Нет такого офиса в реестре"_cp1251);
    audit(session, request, "office-remove", office);
    c_.wake();
    return apiJson(200, json::object());
}

} // namespace pelunar::hq
