/*
 * Writes and reads the audit table. Each append runs in its own write transaction and commits at
 * once. latest reads inside one read transaction, newest first by id.
 */
#include "hq/audit.h"

namespace pelunar::hq {

void AuditLog::append(Millis time, const std::optional<std::string>& user, const std::optional<std::string>& address,
                      const std::string& action, const std::string& detail) {
    Transaction transaction(db_);
    db_.prepare("INSERT INTO audit (time_ms, user, address, action, detail) VALUES (?, ?, ?, ?, ?)")
        .with(time, user, address, action, detail)
        .run();
    transaction.commit();
}

std::vector<AuditEntry> AuditLog::latest(int limit, const std::optional<std::string>& user) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement rows = db_.prepare("SELECT id, time_ms, user, address, action, detail FROM audit "
                                 "WHERE ?1 IS NULL OR user = ?1 ORDER BY id DESC LIMIT ?2");
    rows.with(user, limit);
    std::vector<AuditEntry> entries;
    while (rows.step())
        entries.push_back({rows.integer(0), rows.integer(1), rows.optionalText(2), rows.optionalText(3), rows.text(4),
                           rows.text(5)});
    return entries;
}

} // namespace pelunar::hq
