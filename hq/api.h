#pragma once
// The JSON API, without the socket: a request in, a response out. Every call but the
// login needs a session (its cookie); every call that changes something needs the
// session's CSRF token in X-CSRF-Token; publishing needs a publisher, users and the
// registry an admin. Errors are {"error": "<Russian text>"} with their status; no
// error shows a statement, a path or a trace.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "hq/audit.h"
#include "hq/database.h"
#include "hq/engine.h"
#include "hq/events.h"
#include "hq/publisher.h"
#include "hq/sessions.h"
#include "hq/users.h"

namespace pelunar::hq {

inline constexpr const char* kSessionCookie = "pelunar-hq-session";

struct ApiRequest {
    std::string method; // GET, POST, PATCH, DELETE
    std::string path;    // /api/...
    std::map<std::string, std::string> query;
    std::string body;
    std::string sessionToken; // the session cookie's value
    std::string csrfToken;    // the X-CSRF-Token header
    std::string address;      // the caller's
    bool secure = false;      // over HTTPS
};

struct ApiResponse {
    int status = 200;
    std::string body; // JSON
    std::vector<std::pair<std::string, std::string>> headers;
    // A failed login is answered only after this.
    std::chrono::milliseconds delay{0};
};

// What the API works with; all of it outlives the Api.
struct ApiContext {
    Database& db;
    Users& users;
    Sessions& sessions;
    Publisher& publisher;
    EventHub& events;
    std::function<void()> wake;       // the engine: a publication or a registry change to act on
    std::function<BrokerLink()> link; // the engine: how the broker link stands
    WallClock clock;
    std::function<void(const std::string&)> log; // what the service's log gets (UTF-8)
};

class Api {
public:
    explicit Api(ApiContext context) : c_(std::move(context)) {}

    ApiResponse handle(const ApiRequest& request);
    // The session of a request, for the calls the server answers itself (the events).
    std::optional<Session> session(const ApiRequest& request);

private:
    using Json = nlohmann::json;
    ApiResponse route(const ApiRequest& request);

    ApiResponse login(const ApiRequest& request);
    ApiResponse logout(const ApiRequest& request, const Session& session);
    ApiResponse whoAmI(const Session& session);
    ApiResponse status();
    ApiResponse offices();
    ApiResponse office(const std::string& office);
    ApiResponse officeHistory(const ApiRequest& request, const std::string& office);
    ApiResponse addOffice(const ApiRequest& request, const Session& session);
    ApiResponse changeOffice(const ApiRequest& request, const Session& session, const std::string& office);
    ApiResponse removeOffice(const ApiRequest& request, const Session& session, const std::string& office);
    ApiResponse publish(const ApiRequest& request, const Session& session);
    ApiResponse checkPublish(const ApiRequest& request);
    ApiResponse publications(const ApiRequest& request);
    ApiResponse publication(const std::string& id);
    ApiResponse rateHistory(const ApiRequest& request);
    ApiResponse alerts(const ApiRequest& request, const Session& session);
    ApiResponse audit(const ApiRequest& request, const Session& session);
    ApiResponse users();
    ApiResponse addUser(const ApiRequest& request, const Session& session);
    ApiResponse changeUser(const ApiRequest& request, const Session& session, const std::string& name);
    ApiResponse removeUser(const ApiRequest& request, const Session& session, const std::string& name);

    void audit(const Session& session, const ApiRequest& request, const std::string& action, const std::string& detail);

    ApiContext c_;
};

// A value of the query, or why it is none (Windows-1251).
template <typename T>
struct QueryValue {
    std::optional<T> value;
    std::string problem;
};
// A whole number from 1 to `highest`, `absent` when the query has none.
QueryValue<int> queryNumber(const ApiRequest& request, const std::string& name, int absent, int highest);
// A moment (ISO 8601 with the offset); the beginning of time when the query has none.
QueryValue<Millis> queryTime(const ApiRequest& request, const std::string& name);

// The response for an error: {"error": text}, the text Windows-1251 here, UTF-8 out.
ApiResponse apiError(int status, std::string_view cp1251Text);
ApiResponse apiJson(int status, const nlohmann::json& body);

} // namespace pelunar::hq
