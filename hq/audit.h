#pragma once
// Who did what, and when: logins and failed ones, publications, changes of users and
// offices, the signing key. Lines are only ever added (the record refuses to change or
// remove one), and no call of the API writes one of its own choosing.
#include <optional>
#include <string>
#include <vector>

#include "hq/database.h"
#include "hq/times.h"

namespace pelunar::hq {

struct AuditEntry {
    std::int64_t id = 0;
    Millis time = 0;
    std::optional<std::string> user; // none: the service itself
    std::optional<std::string> address;
    std::string action;              // "login", "login-failed", "publish", "user-add", ...
    std::string detail;              // UTF-8
};

class AuditLog {
public:
    explicit AuditLog(Database& db) : db_(db) {}

    void append(Millis time, const std::optional<std::string>& user, const std::optional<std::string>& address,
                const std::string& action, const std::string& detail);
    // The newest first; of one user only when `user` is given.
    std::vector<AuditEntry> latest(int limit, const std::optional<std::string>& user);

private:
    Database& db_;
};

} // namespace pelunar::hq
