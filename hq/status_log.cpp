/*
 * Keeps one office_state row per office with its latest online flag and status, and appends a
 * status_changes row for each change. noteStatus and noteOnline each compare the report with the
 * stored value in one transaction. They refresh the row and log only when the value differs, so a
 * repeated report logs nothing. states, state and history read these tables back.
 */
#include "hq/status_log.h"

namespace pelunar::hq {

namespace {

// Reads columns in the order kStateColumns selects them, so changing one means changing the other.
// A NULL online column leaves online empty.
OfficeState stateFrom(Statement& row) {
    OfficeState state;
    state.office = row.text(0);
    if (!row.isNull(1)) state.online = row.integer(1) != 0;
    state.onlineSince = row.optionalInteger(2);
    state.lastSeen = row.optionalInteger(3);
    if (const auto stored = row.optionalText(4)) state.status = readOfficeStatus(*stored);
    state.statusTime = row.optionalInteger(5);
    return state;
}

constexpr const char* kStateColumns = "SELECT office, online, online_ms, seen_ms, status, status_ms FROM office_state";

} // namespace

// Gives the texts stored in status_changes.kind, which history maps back. The return after the
// switch serves only a value outside the enum.
const char* changeKindName(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Online: return "online";
    case ChangeKind::Offline: return "offline";
    case ChangeKind::Status: return "status";
    }
    return "status";
}

std::optional<StatusChange> StatusLog::noteStatus(const std::string& office, const OfficeStatus& status, Millis now) {
    Transaction transaction(db_);
    // Statuses are compared and stored as this JSON text, so "same" means the same text.
    const std::string stored = storedStatusJson(status);
    Statement last = db_.prepare("SELECT status FROM office_state WHERE office = ?");
    last.with(office);
    // False when the office has no row yet or its status is still NULL, as in a row made by
    // noteOnline, so a first status is always logged.
    const bool same = last.step() && last.optionalText(0) == stored;
    // Every report, changed or not, creates the row when missing and moves seen_ms to now.
    db_.prepare("INSERT INTO office_state (office, seen_ms) VALUES (?1, ?2) "
                "ON CONFLICT(office) DO UPDATE SET seen_ms = ?2")
        .with(office, now)
        .run();
    if (same) {
        transaction.commit();
        return std::nullopt;
    }
    db_.prepare("UPDATE office_state SET status = ?, status_ms = ? WHERE office = ?").with(stored, now, office).run();
    db_.prepare("INSERT INTO status_changes (office, time_ms, kind, status) VALUES (?, ?, 'status', ?)")
        .with(office, now, stored)
        .run();
    const std::int64_t id = db_.lastInsertId();
    transaction.commit();
    // The returned status is parsed back from the stored text, so it matches what history reads
    // later.
    return StatusChange{id, office, now, ChangeKind::Status, readOfficeStatus(stored)};
}

std::optional<StatusChange> StatusLog::noteOnline(const std::string& office, bool online, Millis now) {
    Transaction transaction(db_);
    Statement last = db_.prepare("SELECT online FROM office_state WHERE office = ?");
    last.with(office);
    // A NULL online column counts as a change, so the first online or offline report is always
    // logged.
    const bool same = last.step() && !last.isNull(0) && (last.integer(0) != 0) == online;
    // Going away is no sign of life.
    if (online)
        db_.prepare("INSERT INTO office_state (office, seen_ms) VALUES (?1, ?2) "
                    "ON CONFLICT(office) DO UPDATE SET seen_ms = ?2")
            .with(office, now)
            .run();
    else
        db_.prepare("INSERT INTO office_state (office) VALUES (?) ON CONFLICT(office) DO NOTHING").with(office).run();
    if (same) {
        transaction.commit();
        return std::nullopt;
    }
    // online_ms changes only here, so it keeps the time of the last transition, not of the last
    // report.
    db_.prepare("UPDATE office_state SET online = ?, online_ms = ? WHERE office = ?").with(online, now, office).run();
    const ChangeKind kind = online ? ChangeKind::Online : ChangeKind::Offline;
    db_.prepare("INSERT INTO status_changes (office, time_ms, kind) VALUES (?, ?, ?)")
        .with(office, now, changeKindName(kind))
        .run();
    const std::int64_t id = db_.lastInsertId();
    transaction.commit();
    return StatusChange{id, office, now, kind, std::nullopt};
}

std::vector<OfficeState> StatusLog::states() {
    Transaction transaction(db_, Transaction::Kind::Read);
    std::vector<OfficeState> states;
    Statement rows = db_.prepare(std::string(kStateColumns) + " ORDER BY office");
    while (rows.step()) states.push_back(stateFrom(rows));
    return states;
}

std::optional<OfficeState> StatusLog::state(const std::string& office) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement row = db_.prepare(std::string(kStateColumns) + " WHERE office = ?");
    row.with(office);
    if (!row.step()) return std::nullopt;
    return stateFrom(row);
}

// The since bound is inclusive. Ordering by time, then id, keeps changes noted in the same
// millisecond in the order they were logged.
std::vector<StatusChange> StatusLog::history(const std::string& office, Millis since, int limit) {
    Transaction transaction(db_, Transaction::Kind::Read);
    std::vector<StatusChange> changes;
    Statement rows = db_.prepare("SELECT id, time_ms, kind, status FROM status_changes WHERE office = ? AND time_ms >= ? "
                                 "ORDER BY time_ms, id LIMIT ?");
    rows.with(office, since, limit);
    while (rows.step()) {
        // Starts as Status. Any kind text other than online or offline stays Status, and status is
        // set only where the column is not NULL.
        StatusChange change{rows.integer(0), office, rows.integer(1), ChangeKind::Status, std::nullopt};
        const std::string kind = rows.text(2);
        if (kind == "online") change.kind = ChangeKind::Online;
        if (kind == "offline") change.kind = ChangeKind::Offline;
        if (const auto stored = rows.optionalText(3)) change.status = readOfficeStatus(*stored);
        changes.push_back(std::move(change));
    }
    return changes;
}

} // namespace pelunar::hq
