/*
 * Turns each API request into a response. route splits the path into segments and finds the route
 * whose pattern and method match, answering 404 or 405 when none does. For every route but the
 * login it then requires a live session, a CSRF token on anything but GET, and a sufficient role,
 * in that order, before handing off to one handler per call. handle wraps route so that a failure
 * of the record becomes a 503 and any other exception a 500, with the details going only to the
 * service log. Handlers build their bodies with apiJson and apiError, read query values with
 * queryNumber and queryTime, and record what a session did through audit.
 */
#include "hq/api.h"

#include <thread>

#include "hq/alerts.h"
#include "hq/publications.h"
#include "hq/request_bodies.h"
#include "hq/secrets.h"
#include "platform/error.h"
#include "pelunar_version.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// Splits on '/' and drops empty parts, so "/api//offices/" gives ["api", "offices"] and "" gives
// nothing; after a trailing slash `at` equals the size, and the empty part found there is dropped
// before the loop breaks.
std::vector<std::string> segments(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        const auto slash = path.find('/', at);
        const std::string part = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (!part.empty()) parts.push_back(part);
        if (slash == std::string::npos) break;
        at = slash + 1;
    }
    return parts;
}

// A route: the method, the path's segments ("*" takes any one), the role it needs
// (none: no session at all).
struct Route {
    const char* method;
    std::vector<std::string> pattern;
    std::optional<Role> role;
};

bool matches(const std::vector<std::string>& pattern, const std::vector<std::string>& path,
             std::vector<std::string>& taken) {
    if (pattern.size() != path.size()) return false;
    taken.clear();
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == "*") {
            taken.push_back(path[i]);
        } else if (pattern[i] != path[i]) {
            return false;
        }
    }
    return true;
}

// The Set-Cookie value for the session cookie. Secure is added only when the request came over
// HTTPS, and `ending` adds Max-Age=0 so that the browser drops the cookie at once.
std::string cookieHeader(const std::string& value, bool secure, bool ending) {
    std::string header = std::string(kSessionCookie) + "=" + value + "; Path=/; HttpOnly; SameSite=Strict";
    if (secure) header += "; Secure";
    if (ending) header += "; Max-Age=0";
    return header;
}

} // namespace

QueryValue<int> queryNumber(const ApiRequest& request, const std::string& name, int absent, int highest) {
    const auto it = request.query.find(name);
    if (it == request.query.end()) return {absent, {}};
    const std::string& text = it->second;
    int value = 0;
    // At most six characters, all digits, so value stays below a million and cannot overflow. Once
    // a non-digit is seen, digits stays false and value stops growing. With highest 1000, "25"
    // gives 25, while "0", "-3", "" and "1001" all give the problem text.
    bool digits = !text.empty() && text.size() <= 6;
    for (const char c : text) {
        digits = digits && c >= '0' && c <= '9';
        if (digits) value = value * 10 + (c - '0');
    }
    if (!digits || value < 1 || value > highest)
        return {std::nullopt, name + std::string(": ожидается целое число от 1 до "_cp1251) + std::to_string(highest)};
    return {value, {}};
}

QueryValue<Millis> queryTime(const ApiRequest& request, const std::string& name) {
    const auto it = request.query.find(name);
    if (it == request.query.end()) return {0, {}};
    // Any text that parseTime rejects gives a problem naming the key, ready for a 400.
    if (const auto at = parseTime(it->second)) return {*at, {}};
    return {std::nullopt, name + std::string(": не время ISO 8601 со смещением от UTC"_cp1251)};
}

ApiResponse apiJson(int status, const json& body) {
    ApiResponse response;
    response.status = status;
    // Compact output (-1), non-ASCII left unescaped, and invalid UTF-8 replaced with U+FFFD
    // instead of making dump throw.
    response.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
    return response;
}

ApiResponse apiError(int status, std::string_view cp1251Text) {
    return apiJson(status, json{{"error", cp1251::toUtf8(cp1251Text)}});
}

std::optional<Session> Api::session(const ApiRequest& request) {
    return c_.sessions.find(request.sessionToken, c_.clock());
}

ApiResponse Api::handle(const ApiRequest& request) {
    try {
        return route(request);
    } catch (const Error& e) {
        // The record could not be read or written. What it says goes to the log only:
        // a statement or a path is nothing to show the caller.
        c_.log(std::string("the record: ") + e.what());
        return apiError(503, "Журнал головного офиса недоступен: ничего не записано и не отправлено"_cp1251);
    } catch (const std::exception& e) {
        // Anything else becomes a bare 500. Error is caught first, so a failure of the record is
        // answered with 503 rather than with this.
        c_.log(std::string("an API call failed: ") + e.what());
        return apiError(500, "Внутренняя ошибка сервера"_cp1251);
    }
}

ApiResponse Api::route(const ApiRequest& request) {
    // A function-local static, built once. No two patterns match the same path, so the first route
    // found for a path is the only candidate for it.
    static const std::vector<Route> routes = {
        {"POST", {"api", "login"}, std::nullopt},
        {"POST", {"api", "logout"}, Role::Viewer},
        {"GET", {"api", "session"}, Role::Viewer},
        {"GET", {"api", "status"}, Role::Viewer},
        {"GET", {"api", "offices"}, Role::Viewer},
        {"POST", {"api", "offices"}, Role::Admin},
        {"GET", {"api", "offices", "*"}, Role::Viewer},
        {"GET", {"api", "offices", "*", "history"}, Role::Viewer},
        {"PATCH", {"api", "offices", "*"}, Role::Admin},
        {"DELETE", {"api", "offices", "*"}, Role::Admin},
        {"POST", {"api", "publish"}, Role::Publisher},
        {"POST", {"api", "publish", "check"}, Role::Viewer},
        {"GET", {"api", "publications"}, Role::Viewer},
        {"GET", {"api", "publications", "*"}, Role::Viewer},
        {"GET", {"api", "rates", "history"}, Role::Viewer},
        {"GET", {"api", "alerts"}, Role::Viewer},
        {"GET", {"api", "audit"}, Role::Viewer},
        {"GET", {"api", "users"}, Role::Admin},
        {"POST", {"api", "users"}, Role::Admin},
        {"PATCH", {"api", "users", "*"}, Role::Admin},
        {"DELETE", {"api", "users", "*"}, Role::Admin},
    };
    const std::vector<std::string> path = segments(request.path);
    std::vector<std::string> taken;
    const Route* found = nullptr;
    // pathKnown means some route has this path under another method, which turns a miss into 405
    // instead of 404.
    bool pathKnown = false;
    for (const auto& r : routes) {
        if (!matches(r.pattern, path, taken)) continue;
        pathKnown = true;
        if (request.method == r.method) {
            found = &r;
            break;
        }
    }
    if (!found) {
        if (pathKnown) return apiError(405, "Этот метод здесь не поддерживается"_cp1251);
        return apiError(404, "Нет такого адреса API"_cp1251);
    }
    // Fills taken again from the chosen route, because matches may leave segments behind when a
    // pattern fails partway.
    matches(found->pattern, path, taken);
    // The login is the only route without a role; it is served before any session or CSRF check.
    if (!found->role) return login(request);

    const auto s = session(request);
    if (!s) return apiError(401, "Нужен вход: сеанса нет или он окончен"_cp1251);
    // GET calls need no token. This check comes before the role, so a request without the token
    // gets this 403 even when its role would not suffice either.
    if (request.method != "GET" && !sameSecret(request.csrfToken, s->csrf))
        return apiError(403, "Нет верного токена CSRF (заголовок X-CSRF-Token)"_cp1251);
    // allows decides whether the session's role covers the one the route needs.
    if (!allows(s->role, *found->role)) return apiError(403, "Недостаточно прав"_cp1251);

    const std::string& m = request.method;
    // Every route has at least two segments, so path[1] exists here; "login" never gets this far.
    const std::string& second = path[1];
    if (second == "logout") return logout(request, *s);
    if (second == "session") return whoAmI(*s);
    if (second == "status") return status();
    // Under offices, two segments is the list (GET) or a new office (POST), and four is the
    // history. Three is one office, read (GET), changed (PATCH) or removed (DELETE).
    if (second == "offices") {
        if (path.size() == 2) return m == "GET" ? offices() : addOffice(request, *s);
        if (path.size() == 4) return officeHistory(request, taken[0]);
        if (m == "GET") return office(taken[0]);
        return m == "PATCH" ? changeOffice(request, *s, taken[0]) : removeOffice(request, *s, taken[0]);
    }
    // Three segments is publish/check, which viewers may call; two is the publishing itself.
    if (second == "publish") return path.size() == 3 ? checkPublish(request) : publish(request, *s);
    if (second == "publications") return path.size() == 2 ? publications(request) : publication(taken[0]);
    if (second == "rates") return rateHistory(request);
    if (second == "alerts") return alerts(request, *s);
    if (second == "audit") return audit(request, *s);
    // Only users remains here: two segments lists (GET) or adds (POST), and three changes (PATCH)
    // or removes (DELETE).
    if (path.size() == 2) return m == "GET" ? users() : addUser(request, *s);
    return m == "PATCH" ? changeUser(request, *s, taken[0]) : removeUser(request, *s, taken[0]);
}

// One audit entry for what a session did, with the current time, the session's user and the
// caller's address.
void Api::audit(const Session& session, const ApiRequest& request, const std::string& action,
                const std::string& detail) {
    AuditLog(c_.db).append(c_.clock(), session.user, request.address, action, detail);
}

ApiResponse Api::login(const ApiRequest& request) {
    const auto body = readLoginBody(request.body);
    // A malformed body is a 400 before sessions.login is consulted, so it counts as no attempt.
    if (!body.body) return apiError(400, body.problem);
    const Millis now = c_.clock();
    const LoginResult result = c_.sessions.login(body.body->user, body.body->password, request.address, now);
    AuditLog log(c_.db);
    switch (result.kind) {
    case LoginResult::Kind::LoggedIn: {
        const Session& s = *result.session;
        // The session token goes only into the HttpOnly cookie; the body carries the CSRF token,
        // which the page must send back in X-CSRF-Token.
        log.append(now, s.user, request.address, "login", "");
        ApiResponse response = apiJson(200, {{"user", s.user}, {"role", roleName(s.role)}, {"csrf", s.csrf}});
        response.headers.emplace_back("Set-Cookie", cookieHeader(s.token, request.secure, false));
        return response;
    }
    case LoginResult::Kind::Locked: {
        // There is no session here, so a locked name is audited under the name as typed.
        log.append(now, body.body->user, request.address, "login-locked", "");
        ApiResponse response =
            apiJson(429, {{"error", cp1251::toUtf8("Имя заблокировано после 10 неудачных попыток входа до "_cp1251) +
                                        isoTime(result.lockedUntil)},
                          {"locked_until", isoTime(result.lockedUntil)}});
        // Whole seconds to wait, rounded up: locked until 1500 ms from now gives (1500 + 999) /
        // 1000 = 2.
        response.headers.emplace_back("Retry-After", std::to_string((result.lockedUntil - now + 999) / 1000));
        return response;
    }
    case LoginResult::Kind::Wrong: break;
    }
    // Reached only for Wrong. The response carries the delay that sessions.login chose, which is
    // waited out before the answer goes back.
    log.append(now, body.body->user, request.address, "login-failed", "");
    ApiResponse response = apiError(401, "Неверное имя или пароль"_cp1251);
    response.delay = result.delay;
    return response;
}

ApiResponse Api::logout(const ApiRequest& request, const Session& session) {
    // The session is ended before the audit, and the cookie is overwritten with an empty value
    // that expires at once.
    c_.sessions.logout(session.token);
    audit(session, request, "logout", "");
    ApiResponse response = apiJson(200, json::object());
    response.headers.emplace_back("Set-Cookie", cookieHeader("", request.secure, true));
    return response;
}

ApiResponse Api::whoAmI(const Session& session) {
    return apiJson(200, {{"user", session.user}, {"role", roleName(session.role)}, {"csrf", session.csrf}});
}

ApiResponse Api::status() {
    const BrokerLink link = c_.link();
    // since and problem are null when the engine reports no time or no problem for the link.
    return apiJson(200, {{"version", kVersion},
                         {"time", isoTime(c_.clock())},
                         {"broker",
                          {{"online", link.online},
                           {"since", link.since ? json(isoTime(*link.since)) : json(nullptr)},
                           {"problem", link.problem.empty() ? json(nullptr) : json(link.problem)}}}});
}

ApiResponse Api::alerts(const ApiRequest& request, const Session& session) {
    // Open ones; with office=ID, that office's from `since` on, ended ones too; with
    // mine=1, the open ones at the offices whose current rates the caller published.
    const auto office = request.query.find("office");
    // since is read and checked even without office, so a bad value is refused either way; when
    // absent it is 0, meaning all of history.
    const auto since = queryTime(request, "since");
    if (!since.value) return apiError(400, since.problem);
    // The key's presence alone turns the filter on, whatever its value.
    const bool mine = request.query.count("mine") > 0;
    // Without office, only open alerts are listed and since plays no part.
    const auto found = office == request.query.end() ? Alerts(c_.db).open() : Alerts(c_.db).history(office->second, *since.value);
    // own stays empty, and is never consulted, when mine is absent.
    const auto own = mine ? Publications(c_.db).officesPublishedBy(session.user) : std::set<std::string>{};
    json list = json::array();
    for (const auto& a : found) {
        if (mine && !own.count(a.office)) continue;
        list.push_back({{"id", a.id},
                        {"office", a.office},
                        {"kind", alertKindName(a.kind)},
                        {"detail", a.detail},
                        {"started", isoTime(a.started)},
                        {"ended", a.ended ? json(isoTime(*a.ended)) : json(nullptr)}});
    }
    return apiJson(200, list);
}

ApiResponse Api::audit(const ApiRequest& request, const Session& session) {
    // limit defaults to 100 and may go up to 10 000.
    const auto limit = queryNumber(request, "limit", 100, 10'000);
    if (!limit.value) return apiError(400, limit.problem);
    // An admin sees everyone's; the others their own.
    const auto who = session.role == Role::Admin ? std::nullopt : std::optional(session.user);
    json list = json::array();
    for (const auto& e : AuditLog(c_.db).latest(*limit.value, who))
        list.push_back({{"id", e.id},
                        {"time", isoTime(e.time)},
                        {"user", e.user ? json(*e.user) : json(nullptr)},
                        {"address", e.address ? json(*e.address) : json(nullptr)},
                        {"action", e.action},
                        {"detail", e.detail}});
    return apiJson(200, list);
}

} // namespace pelunar::hq
