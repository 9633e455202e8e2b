/*
 * Decides which alert conditions hold for an office and keeps the alerts table in step with them.
 * alertConditions looks at the office's last state, the document currently published and the
 * expiry of the applied document, and yields at most one condition per kind. Alerts::update opens
 * a row when a kind starts holding, closes it with ended_ms when it stops, and refreshes its
 * detail while it holds, all in one transaction. The select helpers read rows back, skipping any
 * whose kind is unknown.
 */
#include "hq/alerts.h"

#include <algorithm>

#include "hq/standing.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

// Alert details are stored as UTF-8, so Windows-1251 literals are converted.
std::string russian(std::string_view cp1251Text) { return cp1251::toUtf8(cp1251Text); }

// Turns a stored kind word back into its enum value; an unknown word gives none.
std::optional<AlertKind> kindNamed(const std::string& name) {
    for (const AlertKind kind :
         {AlertKind::Offline, AlertKind::Behind, AlertKind::Boards, AlertKind::Refused, AlertKind::Expired})
        if (name == alertKindName(kind)) return kind;
    return std::nullopt;
}

// Lists each failed board as "name (result)", separated by commas, after a fixed prefix.
std::string boardsDetail(const OfficeStatus& status) {
    std::string failed;
    for (const auto& b : status.boards)
        if (b.failed) failed += (failed.empty() ? "" : ", ") + b.name + " (" + b.result + ")";
    return russian("не записаны табло: "_cp1251) + failed;
}

} // namespace

const char* alertKindName(AlertKind kind) {
    switch (kind) {
    case AlertKind::Offline: return "offline";
    case AlertKind::Behind: return "behind";
    case AlertKind::Boards: return "boards";
    case AlertKind::Refused: return "refused";
    case AlertKind::Expired: return "expired";
    }
    // Reached only for a value outside the enum.
    return "offline";
}

std::vector<AlertCondition> alertConditions(const std::optional<OfficeState>& state, const StoredDocument* current,
                                            std::optional<Millis> appliedExpires, const AlertSettings& settings,
                                            Millis now) {
    std::vector<AlertCondition> holding;
    // Example: with offlineAfter five minutes and onlineSince at 10:00, the alert holds from 10:05
    // onward while the office stays offline.
    if (state && state->online == false && state->onlineSince && now - *state->onlineSince >= settings.offlineAfter)
        holding.push_back({AlertKind::Offline, russian("нет связи с "_cp1251) + isoTime(*state->onlineSince)});
    // A document never sent (no firstSent) cannot be behind; the clock starts at its first
    // sending.
    if (current && current->firstSent && standingOf(*current, state) != Standing::InStep &&
        now - *current->firstSent >= settings.behindAfter)
        holding.push_back({AlertKind::Behind, russian("не применены курсы от "_cp1251) + current->issued});
    // The remaining conditions all need a reported status.
    if (!state || !state->status) return holding;
    const OfficeStatus& status = *state->status;
    // Needs an applied document, a partial or failed result, and at least one failed board.
    if (!status.issued.empty() && (status.result == "partial" || status.result == "failed") && status.failed() > 0)
        holding.push_back({AlertKind::Boards, boardsDetail(status)});
    if (status.refused) {
        // A refusal after the last document applied: one before it is past.
        const auto refusedAt = parseTime(status.refused->time);
        const auto appliedAt = parseTime(status.applied);
        // The alert also holds when the office never applied a document or either time is
        // unreadable. Example: applied at 09:00 and refused at 08:59 means no alert.
        if (status.issued.empty() || !appliedAt || !refusedAt || *refusedAt >= *appliedAt)
            holding.push_back({AlertKind::Refused, status.refused->reason});
    }
    // An expiry at exactly now already counts as expired.
    if (appliedExpires && *appliedExpires <= now && !status.issued.empty())
        holding.push_back({AlertKind::Expired, russian("курсы от "_cp1251) + status.issued +
                                                   russian(" истекли "_cp1251) + isoTime(*appliedExpires)});
    return holding;
}

// Returns only alerts that opened or ended; a detail refreshed in place is not returned.
std::vector<Alert> Alerts::update(const std::string& office, const std::vector<AlertCondition>& holding, Millis now) {
    // Reading the open alerts and writing the changes happen in one transaction, so they match.
    Transaction transaction(db_);
    std::vector<Alert> changed;
    const std::vector<Alert> open = openAt(office);
    for (const auto& alert : open) {
        const auto still = std::find_if(holding.begin(), holding.end(),
                                        [&](const AlertCondition& c) { return c.kind == alert.kind; });
        if (still != holding.end()) {
            // An alert that still holds keeps its id and start time; only its text follows the
            // condition.
            if (still->detail != alert.detail)
                db_.prepare("UPDATE alerts SET detail = ? WHERE id = ?").with(still->detail, alert.id).run();
            continue;
        }
        // A kind no longer holding is closed at now, not deleted, so history() still shows it.
        db_.prepare("UPDATE alerts SET ended_ms = ? WHERE id = ?").with(now, alert.id).run();
        Alert ended = alert;
        ended.ended = now;
        changed.push_back(std::move(ended));
    }
    // A kind that already has an open alert is not inserted again, so there is one open row per
    // kind.
    for (const auto& condition : holding) {
        const bool isOpen = std::any_of(open.begin(), open.end(), [&](const Alert& a) { return a.kind == condition.kind; });
        if (isOpen) continue;
        db_.prepare("INSERT INTO alerts (office, kind, detail, started_ms) VALUES (?, ?, ?, ?)")
            .with(office, alertKindName(condition.kind), condition.detail, now)
            .run();
        // The new row's id comes from the insert just run inside the same transaction.
        changed.push_back({db_.lastInsertId(), office, condition.kind, condition.detail, now, std::nullopt});
    }
    transaction.commit();
    return changed;
}

std::vector<Alert> Alerts::select(const std::string& where, const std::string& office, Millis since) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement rows =
        db_.prepare("SELECT id, office, kind, detail, started_ms, ended_ms FROM alerts WHERE " + where + " ORDER BY id");
    // With no office, nothing is bound, which matches the fragment of open() that has no
    // parameters.
    if (!office.empty()) rows.with(office, since);
    std::vector<Alert> alerts;
    while (rows.step()) {
        const auto kind = kindNamed(rows.text(2));
        // Rows with a kind this code does not name are left out.
        if (!kind) continue;
        alerts.push_back({rows.integer(0), rows.text(1), *kind, rows.text(3), rows.integer(4), rows.optionalInteger(5)});
    }
    return alerts;
}

std::vector<Alert> Alerts::open() { return select("ended_ms IS NULL", {}, 0); }

std::vector<Alert> Alerts::openAt(const std::string& office) {
    // "?2 >= 0" always holds for the bound 0; it makes the fragment use the second parameter that
    // select binds.
    return select("ended_ms IS NULL AND office = ?1 AND ?2 >= 0", office, 0);
}

std::vector<Alert> Alerts::history(const std::string& office, Millis since) {
    // An alert counts if it is still open or ended at or after `since`.
    return select("office = ?1 AND (ended_ms IS NULL OR ended_ms >= ?2)", office, since);
}

} // namespace pelunar::hq
