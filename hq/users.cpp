/*
 * Checks user names and passwords and keeps the users table, where each user has a role stored as
 * its name text and a password hash. Each change runs in one transaction, commits only when it
 * returns Done, and reports its outcome as a UserChange. The last admin can be neither removed nor
 * demoted.
 */
#include "hq/users.h"

#include "hq/untrusted_text.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

const char* roleName(Role role) {
    switch (role) {
    case Role::Viewer: return "viewer";
    case Role::Publisher: return "publisher";
    case Role::Admin: return "admin";
    }
    // Reached only for a value outside the enum.
    return "viewer";
}

// Tries each role's name in turn; unknown text gives none.
std::optional<Role> roleNamed(std::string_view name) {
    for (const Role role : {Role::Viewer, Role::Publisher, Role::Admin})
        if (name == roleName(role)) return role;
    return std::nullopt;
}

std::string userNameProblem(std::string_view name) {
    // Emptiness is tested first so front and back below are safe. UTF-8 validity comes before the
    // count and control tests so they see well-formed text.
    if (name.empty()) return std::string("Имя пользователя пусто"_cp1251);
    if (!cp1251::isValidUtf8(name)) return std::string("Имя пользователя не в UTF-8"_cp1251);
    if (characterCount(name) > kMaxUserName) return std::string("Имя пользователя длиннее 64 символов"_cp1251);
    if (hasControlCharacter(name)) return std::string("В имени пользователя управляющий символ"_cp1251);
    if (name.front() == ' ' || name.back() == ' ') return std::string("Имя пользователя начинается или кончается пробелом"_cp1251);
    if (name.find('/') != std::string_view::npos) return std::string("В имени пользователя знак /"_cp1251);
    return {};
}

std::string passwordProblem(std::string_view password) {
    // These limits count bytes, while the name's limit counts characters.
    if (password.size() < kShortestPassword) return std::string("Пароль короче 8 символов"_cp1251);
    if (password.size() > kLongestPassword) return std::string("Пароль длиннее 1024 байт"_cp1251);
    return {};
}

UserChange Users::add(const std::string& name, Role role, std::string_view password, Millis now) {
    // The slow hash first, outside the record's lock.
    const std::string hash = hashPassword(password, cost_);
    Transaction transaction(db_);
    // The existence check and the insert share one transaction; on Exists it returns without
    // commit.
    if (find(name)) return UserChange::Exists;
    db_.prepare("INSERT INTO users (name, role, hash, created_ms) VALUES (?, ?, ?, ?)")
        .with(name, roleName(role), hash, now)
        .run();
    transaction.commit();
    return UserChange::Done;
}

// True only for an existing admin when the admin count is at most one; a failed count step gives
// false.
bool Users::lastAdmin(const std::string& name) {
    const auto user = find(name);
    if (!user || user->role != Role::Admin) return false;
    Statement admins = db_.prepare("SELECT COUNT(*) FROM users WHERE role = 'admin'");
    return admins.step() && admins.integer(0) <= 1;
}

UserChange Users::remove(const std::string& name) {
    Transaction transaction(db_);
    // An unknown name is reported before the last-admin check.
    if (!find(name)) return UserChange::NoSuchUser;
    if (lastAdmin(name)) return UserChange::LastAdmin;
    db_.prepare("DELETE FROM users WHERE name = ?").with(name).run();
    transaction.commit();
    return UserChange::Done;
}

UserChange Users::setPassword(const std::string& name, std::string_view password) {
    const std::string hash = hashPassword(password, cost_);
    Transaction transaction(db_);
    db_.prepare("UPDATE users SET hash = ? WHERE name = ?").with(hash, name).run();
    // No row changed means the name is unknown; nothing is committed.
    if (db_.changes() == 0) return UserChange::NoSuchUser;
    // Whoever knew the old password is logged out with it.
    db_.prepare("DELETE FROM sessions WHERE user = ?").with(name).run();
    transaction.commit();
    return UserChange::Done;
}

UserChange Users::setRole(const std::string& name, Role role) {
    Transaction transaction(db_);
    if (!find(name)) return UserChange::NoSuchUser;
    // Only a demotion can leave no admin, so keeping or granting Admin skips this check.
    if (role != Role::Admin && lastAdmin(name)) return UserChange::LastAdmin;
    db_.prepare("UPDATE users SET role = ? WHERE name = ?").with(roleName(role), name).run();
    transaction.commit();
    return UserChange::Done;
}

std::vector<UserEntry> Users::list() {
    Transaction transaction(db_, Transaction::Kind::Read);
    std::vector<UserEntry> users;
    Statement rows = db_.prepare("SELECT name, role, created_ms FROM users ORDER BY name");
    while (rows.step())
        users.push_back({rows.text(0), roleNamed(rows.text(1)).value_or(Role::Viewer), rows.integer(2)});
    return users;
}

std::optional<UserEntry> Users::find(const std::string& name) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement row = db_.prepare("SELECT name, role, created_ms FROM users WHERE name = ?");
    row.with(name);
    if (!row.step()) return std::nullopt;
    return UserEntry{row.text(0), roleNamed(row.text(1)).value_or(Role::Viewer), row.integer(2)};
}

std::optional<std::string> Users::hashOf(const std::string& name) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement row = db_.prepare("SELECT hash FROM users WHERE name = ?");
    row.with(name);
    if (!row.step()) return std::nullopt;
    return row.text(0);
}

} // namespace pelunar::hq
