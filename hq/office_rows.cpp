/*
 * Builds the JSON rows the API shows for offices, all inside one read transaction so that
 * registry, status log, current documents and open alerts agree. officeRows() loads them into maps
 * keyed by office id, for one office or for the registry's whole list. row() then joins each
 * registry entry with its state, current document and alert kinds, and any piece that is absent
 * becomes null.
 */
#include "hq/office_rows.h"

#include <map>

#include "hq/alerts.h"
#include "hq/publications.h"
#include "hq/registry.h"
#include "hq/standing.h"
#include "hq/status_log.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

json orNull(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// Empty text counts as absent, so a key or issue the office did not report shows as null, not as
// an empty string.
json textOrNull(const std::string& text) { return text.empty() ? json(nullptr) : json(text); }

json row(const OfficeEntry& entry, const std::optional<OfficeState>& state, const StoredDocument* current,
         const std::vector<std::string>& alerts, Publications& publications, Millis now) {
    // Null when the office has no state, or its state holds no status; every status field then
    // shows null.
    const OfficeStatus* status = state && state->status ? &*state->status : nullptr;
    json boards = json::array();
    if (status)
        for (const auto& b : status->boards)
            boards.push_back({{"board", b.board > 0 ? json(b.board) : json(nullptr)},
                              {"name", b.name},
                              {"result", b.result},
                              {"written", b.written},
                              {"failed", b.failed}});
    // The office's own reported expiry wins. Failing that, the expiry comes from the published
    // document whose issue the office reports, when the record still has it; otherwise it is null.
    std::optional<std::string> expires;
    if (status && !status->expires.empty()) {
        expires = status->expires;
    } else if (status && !status->issued.empty()) {
        if (const auto applied = publications.documentIssued(entry.id, status->issued)) expires = applied->expires;
    }
    json refused = nullptr;
    if (status && status->refused) refused = {{"time", status->refused->time}, {"reason", status->refused->reason}};
    json currentJson = nullptr;
    if (current) currentJson = {{"publication", current->publication}, {"issued", current->issued}};
    return {
        {"office", entry.id},
        {"name", entry.name},
        {"groups", entry.groups},
        {"registered", entry.registered},
        {"online", state && state->online ? json(*state->online) : json(nullptr)},
        {"online_since", orNull(isoTime(state ? state->onlineSince : std::nullopt))},
        {"issued", status ? textOrNull(status->issued) : json(nullptr)},
        {"applied", status ? textOrNull(status->applied) : json(nullptr)},
        {"result", status ? json(status->result) : json(nullptr)},
        {"key", status ? textOrNull(status->key) : json(nullptr)},
        {"verified", status ? json(status->verified) : json(nullptr)},
        {"expires", orNull(expires)},
        {"effective_pending", orNull(effectivePending(current, state, now))},
        {"boards", std::move(boards)},
        {"behind", current != nullptr && standingOf(*current, state) != Standing::InStep},
        {"refused", std::move(refused)},
        {"last_seen", orNull(isoTime(state ? state->lastSeen : std::nullopt))},
        {"alerts", alerts},
        {"current", std::move(currentJson)},
    };
}

} // namespace

json officeRows(Database& db, Millis now, const std::optional<std::string>& only) {
    Transaction transaction(db, Transaction::Kind::Read);
    Registry registry(db);
    StatusLog log(db);
    Publications publications(db);
    std::vector<OfficeEntry> entries;
    std::map<std::string, OfficeState> states;
    std::map<std::string, StoredDocument> current;
    std::map<std::string, std::vector<std::string>> alerts;
    // One office: null when the registry has no such id, or when the office is not registered and
    // has no state in the log.
    if (only) {
        const auto entry = registry.find(*only);
        if (!entry) return nullptr;
        const auto state = log.state(*only);
        if (!entry->registered && !state) return nullptr;
        entries.push_back(*entry);
        if (state) states.emplace(*only, *state);
        if (auto document = publications.currentDocument(*only)) current.emplace(*only, std::move(*document));
        for (const auto& a : Alerts(db).openAt(*only)) alerts[a.office].push_back(alertKindName(a.kind));
    } else {
        // Rows follow this list only; states, documents or alerts of an id it does not return are
        // loaded but never shown.
        entries = registry.list(true);
        for (auto& s : log.states()) states.emplace(s.office, std::move(s));
        for (auto& d : publications.currentDocuments()) current.emplace(d.office, std::move(d));
        for (const auto& a : Alerts(db).open()) alerts[a.office].push_back(alertKindName(a.kind));
    }
    json rows = json::array();
    for (const auto& entry : entries) {
        const auto state = states.find(entry.id);
        const auto document = current.find(entry.id);
        const auto open = alerts.find(entry.id);
        rows.push_back(row(entry, state == states.end() ? std::nullopt : std::optional(state->second),
                           document == current.end() ? nullptr : &document->second,
                           open == alerts.end() ? std::vector<std::string>() : open->second, publications, now));
    }
    // Entries holds exactly the one entry found here, so at(0) always has a row.
    if (only) return rows.at(0);
    return rows;
}

} // namespace pelunar::hq
