/*
 * Serves the Api and the console's files through cpp-httplib: bind() builds a plain or TLS server,
 * sets its limits and default headers, installs the routes and takes the port, and start() then
 * serves on a thread of its own until stop(). Each request becomes an ApiRequest with the session
 * cookie, the CSRF header, the address and whether TLS is on. Each ApiResponse goes back as JSON
 * that is not to be cached. /api/events is handled apart: it holds an EventHub listener and writes
 * its events as they come.
 */
#include "hq/http_server.h"

#include <httplib.h>

#include <chrono>
#include <thread>

#include "hq/request_bodies.h"
#include "platform/listening_socket.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; connect-src 'self'; "
    "object-src 'none'; base-uri 'none'; form-action 'self'; frame-ancestors 'none'";

// How long a quiet event stream waits before it says it is still there (a comment
// line), so proxies and the page's browser keep it open.
constexpr auto kEventsKeepAlive = std::chrono::seconds(15);

// Splits the header at each ';', drops leading spaces and returns what follows the first "name=".
// For example, "a=1; sid=xyz" with name "sid" gives "xyz". The result is empty both when the
// cookie is missing and when it is empty.
std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        const auto end = header.find(';', at);
        std::string pair = header.substr(at, end == std::string::npos ? std::string::npos : end - at);
        const auto first = pair.find_first_not_of(' ');
        pair = first == std::string::npos ? std::string() : pair.substr(first);
        if (pair.compare(0, name.size() + 1, name + "=") == 0) return pair.substr(name.size() + 1);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return {};
}

ApiRequest apiRequest(const httplib::Request& req, bool secure) {
    ApiRequest request;
    request.method = req.method;
    request.path = req.path;
    for (const auto& [name, value] : req.params) request.query.emplace(name, value);
    request.body = req.body;
    request.sessionToken = cookieValue(req.get_header_value("Cookie"), kSessionCookie);
    request.csrfToken = req.get_header_value("X-CSRF-Token");
    request.address = req.remote_addr;
    request.secure = secure;
    return request;
}

void answer(httplib::Response& res, const ApiResponse& response) {
    res.status = response.status;
    for (const auto& [name, value] : response.headers) res.set_header(name, value);
    res.set_header("Cache-Control", "no-store");
    res.set_content(response.body, "application/json; charset=utf-8");
}

} // namespace

HttpServer::HttpServer(Api& api, EventHub& events, HttpSettings settings, Log log)
    : api_(api), events_(events), settings_(std::move(settings)), log_(std::move(log)) {}

HttpServer::~HttpServer() { stop(); }

bool HttpServer::bind(std::string& reason) {
    if (settings_.tlsCertificate) {
        // Only the certificate decides between HTTPS and HTTP, and a key is taken to be given
        // whenever a certificate is.
        auto ssl = std::make_unique<httplib::SSLServer>(settings_.tlsCertificate->c_str(), settings_.tlsKey->c_str());
        if (!ssl->is_valid()) {
            reason = "the TLS certificate " + *settings_.tlsCertificate + " or its key " + *settings_.tlsKey +
                     " cannot be used (missing, unreadable, or not a pair)";
            return false;
        }
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    const int threads = settings_.threads;
    // The library owns and deletes the queue it is handed.
    server_->new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server_->set_socket_options([](auto socket) { setListeningSocketOptions(socket); });
    server_->set_payload_max_length(kMaxBodyBytes);
    server_->set_keep_alive_timeout(2);
    server_->set_read_timeout(10);
    server_->set_default_headers({{"Content-Security-Policy", kContentSecurityPolicy},
                                  {"X-Content-Type-Options", "nosniff"},
                                  {"X-Frame-Options", "DENY"},
                                  {"Referrer-Policy", "no-referrer"}});
    routes();
    if (settings_.port == 0) {
        // Port 0 takes whatever free port the system offers, and port_ keeps it for port().
        port_ = server_->bind_to_any_port(settings_.host);
        if (port_ <= 0) {
            reason = "no port can be had on " + settings_.host;
            return false;
        }
    } else if (!server_->bind_to_port(settings_.host, settings_.port)) {
        reason = "cannot listen on " + settings_.host + ":" + std::to_string(settings_.port) +
                 " (in use, or an address this computer does not have)";
        return false;
    } else {
        port_ = settings_.port;
    }
    return true;
}

void HttpServer::routes() {
    const bool secure = settings_.tlsCertificate.has_value();
    server_->Get("/api/events", [this, secure](const httplib::Request& req, httplib::Response& res) {
        const ApiRequest request = apiRequest(req, secure);
        // The session is checked once, when the stream opens; the stream does not look at it again
        // while it lasts.
        if (!api_.session(request))
            return answer(res, apiError(401, "Нужен вход: сеанса нет или он окончен"_cp1251));
        auto listener = events_.listen();
        // None when kMaxListeners (64) pages already listen, so this page gets a 503.
        if (!listener) return answer(res, apiError(503, "Слишком много открытых страниц"_cp1251));
        res.set_header("Cache-Control", "no-store");
        res.set_chunked_content_provider(
            "text/event-stream",
            [listener](std::size_t, httplib::DataSink& sink) {
                // Called again for as long as it returns true. Each call writes one event, or,
                // after 15 quiet seconds, either ends the stream (the listener was let go) or
                // writes the comment line ": \n\n". Returning false ends the connection.
                if (!sink.is_writable()) return false;
                if (const auto event = listener->next(kEventsKeepAlive)) return sink.write(event->data(), event->size());
                if (listener->closed()) {
                    sink.done();
                    return false;
                }
                static constexpr char kStillHere[] = ": \n\n";
                return sink.write(kStillHere, sizeof kStillHere - 1);
            },
            [this, listener](bool) { events_.forget(listener); });
    });
    const auto handler = [this, secure](const httplib::Request& req, httplib::Response& res) {
        const ApiResponse response = api_.handle(apiRequest(req, secure));
        // A failed login is held back on this connection's thread; others go on.
        if (response.delay.count() > 0) std::this_thread::sleep_for(response.delay);
        answer(res, response);
    };
    // The pattern covers every path under /api/. The events stream is registered first and keeps
    // its own route, and the Api decides what else is not found.
    server_->Get("/api/.*", handler);
    server_->Post("/api/.*", handler);
    server_->Patch("/api/.*", handler);
    server_->Delete("/api/.*", handler);
    server_->Put("/api/.*", handler);
    server_->set_file_extension_and_mimetype_mapping("mjs", "text/javascript");
    server_->set_file_extension_and_mimetype_mapping("js", "text/javascript");
    if (settings_.chartJs) server_->set_mount_point("/lib/chart.js", *settings_.chartJs);
    if (settings_.pages) server_->set_mount_point("/", *settings_.pages);
    // What no route answered, and what the library refused itself (a body over the
    // limit, a request it could not read), in the API's words.
    server_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // An answer a handler already wrote, such as the Api's own 404 or 401, is kept; only an
        // empty body is filled in.
        if (!res.body.empty()) return;
        ApiResponse response;
        switch (res.status) {
        case 413: response = apiError(413, "Тело запроса больше 1 МиБ"_cp1251); break;
        case 404: response = apiError(404, req.path.rfind("/api/", 0) == 0 ? "Нет такого адреса API"_cp1251
                                                                          : "Нет такой страницы"_cp1251);
            break;
        case 400: response = apiError(400, "Запрос не разобран"_cp1251); break;
        default: response = apiError(res.status, "Запрос не выполнен"_cp1251); break;
        }
        answer(res, response);
    });
    // The exception is neither logged nor shown; the client gets a plain 500.
    server_->set_exception_handler([this](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        log_("an HTTP request failed inside the server");
        answer(res, apiError(500, "Внутренняя ошибка сервера"_cp1251));
    });
}

void HttpServer::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
}

void HttpServer::stop() {
    // Listeners go first: event streams waiting in next() wake, see closed() and end, instead of
    // holding server threads for up to 15 seconds while the server stops.
    events_.closeAll();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

} // namespace pelunar::hq
