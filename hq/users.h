#pragma once
// The people who may use the service, each with one role: a viewer reads, a publisher
// also publishes, an admin also manages users and offices.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hq/database.h"
#include "hq/passwords.h"
#include "hq/times.h"

namespace pelunar::hq {

enum class Role { Viewer, Publisher, Admin };

// "viewer", "publisher", "admin".
const char* roleName(Role role);
std::optional<Role> roleNamed(std::string_view name);
// Whether `held` may do what `needed` may.
constexpr bool allows(Role held, Role needed) { return static_cast<int>(held) >= static_cast<int>(needed); }

inline constexpr std::size_t kMaxUserName = 64;
inline constexpr std::size_t kShortestPassword = 8;
inline constexpr std::size_t kLongestPassword = 1024;

// Why a name or a password cannot be taken (Windows-1251), or empty when it can: a
// name is 1 to 64 characters of UTF-8 without control characters, '/' or blanks at its
// ends; a password 8 to 1024 bytes.
std::string userNameProblem(std::string_view name);
std::string passwordProblem(std::string_view password);

struct UserEntry {
    std::string name;
    Role role = Role::Viewer;
    Millis created = 0;
};

enum class UserChange { Done, NoSuchUser, Exists, LastAdmin };

class Users {
public:
    Users(Database& db, ScryptCost cost = {}) : db_(db), cost_(cost) {}

    // The name and password must have passed the checks above.
    UserChange add(const std::string& name, Role role, std::string_view password, Millis now);
    UserChange remove(const std::string& name);
    UserChange setPassword(const std::string& name, std::string_view password);
    UserChange setRole(const std::string& name, Role role);
    std::vector<UserEntry> list();
    std::optional<UserEntry> find(const std::string& name);
    // The user's hash, for the login's check; none for an unknown name.
    std::optional<std::string> hashOf(const std::string& name);
    const ScryptCost& cost() const { return cost_; }

private:
    // True when `name` is the only admin left: the service would have nobody to manage it.
    bool lastAdmin(const std::string& name);

    Database& db_;
    ScryptCost cost_;
};

} // namespace pelunar::hq
