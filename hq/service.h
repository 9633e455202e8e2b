#pragma once
// The head office's service put together: the record, the engine on a thread of its
// own with the broker's connection, and the API on the HTTP server's threads. The
// program and the API's tests start it alike.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "headoffice/key_files.h"
#include "hq/api.h"
#include "hq/chain_transport.h"
#include "hq/database.h"
#include "hq/engine.h"
#include "hq/events.h"
#include "hq/http_server.h"
#include "hq/publisher.h"
#include "hq/sessions.h"
#include "hq/users.h"

namespace pelunar::hq {

struct ServiceSettings {
    std::string database = "pelunar-hq.db";
    EngineSettings engine;
    HttpSettings http;
    SessionRules sessions;
    ScryptCost cost;
    Millis hourLength = 3'600'000;
};

class Service {
public:
    using Log = std::function<void(const std::string& utf8)>;

    // Opens the record and brings its layout up to date: raises Error when it cannot.
    // `key`: the head office's signing key (it stays in this process); `transport`
    // outlives the service.
    Service(ServiceSettings settings, ChainTransport& transport, const SigningKey* key, WallClock clock, Log log);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Takes the HTTP address and starts the engine and the server; false with the
    // reason when the address cannot be had.
    bool start(std::string& reason);
    // Ends the server, then the engine (its round finished).
    void stop();

    int port() const { return http_.port(); }
    Database& database() { return db_; }
    Engine& engine() { return engine_; }

private:
    ServiceSettings settings_;
    Log log_;
    Database db_;
    Users users_;
    Sessions sessions_;
    Publisher publisher_;
    EventHub events_;
    Engine engine_;
    Api api_;
    HttpServer http_;
    std::atomic<bool> stopping_{false};
    std::thread engineThread_;
};

} // namespace pelunar::hq
