#pragma once
// The API and the console's pages over HTTP or HTTPS (cpp-httplib, over the OpenSSL we
// link): /api/ to the Api, /api/events as a stream of Server-Sent Events, everything
// else a file of the pages' folder. Every answer carries a strict Content-Security-
// Policy: a page may load nothing from elsewhere and run no script of its own text.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hq/api.h"
#include "hq/events.h"

namespace httplib {
class Server;
}

namespace pelunar::hq {

struct HttpSettings {
    std::string host = "127.0.0.1";
    int port = 8720; // 0: any free port (port() says which)
    std::optional<std::string> tlsCertificate;
    std::optional<std::string> tlsKey;
    std::optional<std::string> pages;   // the console's folder, served at /
    std::optional<std::string> chartJs; // Debian's Chart.js folder, served at /lib/chart.js/
    // Threads for connections: each open page holds one for its events.
    int threads = 48;
};

class HttpServer {
public:
    using Log = std::function<void(const std::string& utf8)>;

    HttpServer(Api& api, EventHub& events, HttpSettings settings, Log log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Takes the address (and, for HTTPS, the certificate and key); false with the
    // reason when it cannot.
    bool bind(std::string& reason);
    int port() const { return port_; }
    // Serves on a thread of its own until stop().
    void start();
    // Lets every listener to the events go, then ends the server and its thread.
    void stop();

private:
    void routes();

    Api& api_;
    EventHub& events_;
    HttpSettings settings_;
    Log log_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

} // namespace pelunar::hq
