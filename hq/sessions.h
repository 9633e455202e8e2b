#pragma once
// Logging in, the sessions it opens and the lock-out of names that are guessed at.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "hq/database.h"
#include "hq/times.h"
#include "hq/users.h"

namespace pelunar::hq {

struct SessionRules {
    // So many failed logins of one name in a row lock it for `lockFor`.
    int failuresToLock = 10;
    std::chrono::minutes lockFor{15};
    // A failed login is answered after this, times the failures from that address in
    // the last `lockFor` (at most ten times): guessing slows down, a typo hardly.
    std::chrono::milliseconds failureDelay{1000};
    // A session unused this long ends; none lasts longer than `longest`.
    std::chrono::hours idle{8};
    std::chrono::hours longest{24};
};

struct Session {
    std::string token; // the cookie's value; the record keeps its digest only
    std::string csrf;  // for the X-CSRF-Token header of every change
    std::string user;
    Role role = Role::Viewer;
};

struct LoginResult {
    enum class Kind { LoggedIn, Wrong, Locked };
    Kind kind = Kind::Wrong;
    std::optional<Session> session;  // LoggedIn
    Millis lockedUntil = 0;          // Locked: the name takes no password before then
    std::chrono::milliseconds delay{0}; // Wrong: how long to hold the answer back
};

class Sessions {
public:
    Sessions(Database& db, Users& users, SessionRules rules = {});

    // Checks the password of `name` (every attempt costs the same, known name or not)
    // and opens a session, or counts the failure against the name and the address.
    LoginResult login(const std::string& name, std::string_view password, const std::string& address, Millis now);
    // The session of a cookie, while it is valid; using it keeps it alive. Its user's
    // role as it is now, not as it was at login.
    std::optional<Session> find(const std::string& token, Millis now);
    void logout(const std::string& token);

    const SessionRules& rules() const { return rules_; }

private:
    Database& db_;
    Users& users_;
    SessionRules rules_;
    // Checked against when the name is unknown, so an unknown name costs what a known
    // one does and its answer comes no sooner.
    std::string decoy_;
    // scrypt takes 16 MiB a run: logins are checked one at a time.
    std::mutex hashing_;
};

} // namespace pelunar::hq
