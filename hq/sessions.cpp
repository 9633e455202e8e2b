/*
 * Opens, checks and ends login sessions kept in the database, and counts failed logins by name and
 * by address. login runs in three phases. First, a transaction prunes stale failure and session
 * rows and answers at once for a locked name. Next comes the password check, under a mutex and
 * outside any transaction. Last, a second transaction either inserts a session or records the
 * failure, possibly locking the name. Only the cookie's SHA-256 digest is stored, so find and
 * logout hash the cookie before looking it up.
 */
#include "hq/sessions.h"

#include <algorithm>

#include "hq/secrets.h"

namespace pelunar::hq {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

// A session's cookie refreshes its time of use at most this often: every request need
// not be a write.
constexpr Millis kSeenGranularity = 60'000;

} // namespace

Sessions::Sessions(Database& db, Users& users, SessionRules rules)
    : db_(db), users_(users), rules_(rules), decoy_(hashPassword(randomToken(), users.cost())) {}

LoginResult Sessions::login(const std::string& name, std::string_view password, const std::string& address,
                            Millis now) {
    // lockFor is both the length of a lock and the window after which failures are forgotten: 15
    // minutes gives 900000 ms.
    const Millis lockMs = duration_cast<milliseconds>(rules_.lockFor).count();
    {
        Transaction transaction(db_);
        // Old failures are forgotten, so the table holds only names tried of late.
        db_.prepare("DELETE FROM login_failures WHERE last_ms < ? AND (locked_until_ms IS NULL OR locked_until_ms < ?)")
            .with(now - lockMs, now)
            .run();
        db_.prepare("DELETE FROM address_failures WHERE last_ms < ?").with(now - lockMs).run();
        // Sessions nobody will use again, whether their cookies come back or not.
        db_.prepare("DELETE FROM sessions WHERE seen_ms < ? OR created_ms < ?")
            .with(now - duration_cast<milliseconds>(rules_.idle).count(),
                  now - duration_cast<milliseconds>(rules_.longest).count())
            .run();
        // While a name's lock runs, it is answered Locked before any password check, so no hash is
        // spent and no failure is counted.
        Statement locked = db_.prepare("SELECT locked_until_ms FROM login_failures WHERE name = ?");
        locked.with(name);
        if (locked.step() && !locked.isNull(0) && locked.integer(0) > now) {
            LoginResult result;
            result.kind = LoginResult::Kind::Locked;
            result.lockedUntil = locked.integer(0);
            transaction.commit();
            return result;
        }
        transaction.commit();
    }

    bool matches = false;
    {
        const std::lock_guard hashing(hashing_);
        const auto hash = users_.hashOf(name);
        // verifyPassword runs whether the name exists or not. has_value, tested after it, keeps an
        // unknown name from ever matching.
        matches = verifyPassword(password, hash ? *hash : decoy_) && hash.has_value();
    }

    Transaction transaction(db_);
    LoginResult result;
    if (matches) {
        db_.prepare("DELETE FROM login_failures WHERE name = ?").with(name).run();
        const auto user = users_.find(name);
        // The cookie and the CSRF token are two separate random tokens. A user whose row is gone
        // by now is given Viewer.
        Session session{randomToken(), randomToken(), name, user ? user->role : Role::Viewer};
        // The row is keyed by the cookie's digest; the cookie itself leaves only in
        // result.session.
        db_.prepare("INSERT INTO sessions (token, user, csrf, address, created_ms, seen_ms) VALUES (?, ?, ?, ?, ?, ?)")
            .with(sha256Hex(session.token), name, session.csrf, address, now, now)
            .run();
        result.kind = LoginResult::Kind::LoggedIn;
        result.session = std::move(session);
        transaction.commit();
        return result;
    }
    // A failure after a lock starts the count again at 1; otherwise the count grows by one. The
    // lock field is cleared either way.
    db_.prepare("INSERT INTO login_failures (name, failures, last_ms) VALUES (?, 1, ?) "
                "ON CONFLICT(name) DO UPDATE SET failures = CASE WHEN locked_until_ms IS NOT NULL THEN 1 "
                "ELSE failures + 1 END, last_ms = excluded.last_ms, locked_until_ms = NULL")
        .with(name, now)
        .run();
    db_.prepare("INSERT INTO address_failures (address, failures, last_ms) VALUES (?, 1, ?) "
                "ON CONFLICT(address) DO UPDATE SET failures = failures + 1, last_ms = excluded.last_ms")
        .with(address, now)
        .run();
    Statement failures = db_.prepare("SELECT failures FROM login_failures WHERE name = ?");
    failures.with(name);
    // The counts are read back after the upserts; the fallback of 1 covers a missing row.
    const std::int64_t inARow = failures.step() ? failures.integer(0) : 1;
    Statement fromAddress = db_.prepare("SELECT failures FROM address_failures WHERE address = ?");
    fromAddress.with(address);
    const std::int64_t fromThere = fromAddress.step() ? fromAddress.integer(0) : 1;
    // With failuresToLock at 10, failures one to nine answer Wrong, and the tenth sets
    // locked_until_ms to now plus lockFor.
    if (inARow >= rules_.failuresToLock) {
        result.kind = LoginResult::Kind::Locked;
        result.lockedUntil = now + lockMs;
        db_.prepare("UPDATE login_failures SET locked_until_ms = ? WHERE name = ?").with(result.lockedUntil, name).run();
    } else {
        result.kind = LoginResult::Kind::Wrong;
    }
    // The delay grows with the failures from the address and stops at ten times: with 1000 ms, the
    // third failure waits 3000 ms and the twelfth 10000 ms. It is set on a Locked answer too.
    result.delay = rules_.failureDelay * std::min<std::int64_t>(fromThere, 10);
    transaction.commit();
    return result;
}

std::optional<Session> Sessions::find(const std::string& token, Millis now) {
    // An empty cookie is answered without touching the database.
    if (token.empty()) return std::nullopt;
    const std::string digest = sha256Hex(token);
    Transaction transaction(db_);
    // The join drops sessions whose user row is gone and reads the user's role as it is now.
    Statement row = db_.prepare(
        "SELECT s.user, s.csrf, s.created_ms, s.seen_ms, u.role FROM sessions s JOIN users u ON u.name = s.user "
        "WHERE s.token = ?");
    row.with(digest);
    if (!row.step()) return std::nullopt;
    const Millis created = row.integer(2);
    const Millis seen = row.integer(3);
    // Either limit ends the session and deletes its row on the spot; with the default rules, that
    // is 8 hours since last seen or 24 hours since it was created.
    const bool idle = now - seen > duration_cast<milliseconds>(rules_.idle).count();
    const bool old = now - created > duration_cast<milliseconds>(rules_.longest).count();
    Session session{token, row.text(1), row.text(0), roleNamed(row.text(4)).value_or(Role::Viewer)};
    if (idle || old) {
        db_.prepare("DELETE FROM sessions WHERE token = ?").with(digest).run();
        transaction.commit();
        return std::nullopt;
    }
    // seen_ms is written only once a minute has passed, so idle time can be counted from a moment
    // up to a minute earlier than the last use.
    if (now - seen >= kSeenGranularity) db_.prepare("UPDATE sessions SET seen_ms = ? WHERE token = ?").with(now, digest).run();
    transaction.commit();
    return session;
}

// Deletes by digest; an unknown token, or one already ended, deletes nothing.
void Sessions::logout(const std::string& token) {
    Transaction transaction(db_);
    db_.prepare("DELETE FROM sessions WHERE token = ?").with(sha256Hex(token)).run();
    transaction.commit();
}

} // namespace pelunar::hq
