/*
 * Starts the service for each test with its own database in a temporary folder and a free port,
 * then adds three users whose passwords are their names followed by "-password". call sends one
 * HTTP request, with a login's cookie and, unless asked otherwise, its CSRF header; login goes
 * through the login endpoint and keeps what later calls need. customize is the hook a derived
 * fixture overrides to change settings before the service starts.
 */
#pragma once
// The service on a port of its own, over a fake broker, and a client that calls its API
// over HTTP as a page would: with the session's cookie and its CSRF token.
#include <httplib.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "chain_rig.h"
#include "hq/service.h"

namespace pelunar::hq::test {

// status stays 0 when no response came back; body holds the parsed JSON or a discarded value, and
// text the raw body either way.
struct Reply {
    int status = 0;
    nlohmann::json body;
    std::string text;
    httplib::Headers headers;
    // Gives an empty string for a missing header.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Login {
    std::string cookie; // "pelunar-hq-session=..."
    std::string csrf;
};

struct ApiRig : ::testing::Test {
    pelunar::test::TempFolder folder;
    FakeChain chain;
    std::vector<std::string> logged;
    std::mutex logMutex;
    std::unique_ptr<Service> service;
    std::unique_ptr<httplib::Client> client;

    void SetUp() override {
        ServiceSettings settings;
        settings.database = folder.file("hq.db");
        // Port 0 lets the service take a free port, read back through service->port() for the
        // client.
        settings.http.port = 0;
        settings.http.threads = 8;
        settings.cost = kQuickCost;
        settings.sessions.failureDelay = std::chrono::milliseconds(1);
        settings.engine.serviceWait = std::chrono::milliseconds(5);
        // Runs after the defaults above, so a derived fixture can override any of them.
        customize(settings);
        // The lock keeps lines from different threads from corrupting logged.
        service = std::make_unique<Service>(settings, chain, nullptr, systemMillis, [this](const std::string& line) {
            const std::lock_guard lock(logMutex);
            logged.push_back(line);
        });
        std::string reason;
        // A service that fails to start makes SetUp throw with its reason.
        if (!service->start(reason)) throw std::runtime_error(reason);
        client = std::make_unique<httplib::Client>("127.0.0.1", service->port());
        Users users(service->database(), kQuickCost);
        users.add("root", Role::Admin, "root-password", systemMillis());
        users.add("anna", Role::Publisher, "anna-password", systemMillis());
        users.add("vera", Role::Viewer, "vera-password", systemMillis());
    }
    void TearDown() override { service->stop(); }
    virtual void customize(ServiceSettings&) {}

    static Reply reply(const httplib::Result& result) {
        Reply r;
        if (!result) return r;
        r.status = result->status;
        r.text = result->body;
        r.headers = result->headers;
        r.body = nlohmann::json::parse(result->body, nullptr, false);
        return r;
    }

    // Any method other than GET, POST, PATCH or PUT is sent as DELETE; withCsrf false sends the
    // cookie without the token.
    Reply call(const std::string& method, const std::string& path, const std::string& body = {},
               const Login* as = nullptr, bool withCsrf = true) {
        httplib::Headers headers;
        if (as) {
            headers.emplace("Cookie", as->cookie);
            if (withCsrf) headers.emplace("X-CSRF-Token", as->csrf);
        }
        if (method == "GET") return reply(client->Get(path, headers));
        if (method == "POST") return reply(client->Post(path, headers, body, "application/json"));
        if (method == "PATCH") return reply(client->Patch(path, headers, body, "application/json"));
        if (method == "PUT") return reply(client->Put(path, headers, body, "application/json"));
        return reply(client->Delete(path, headers, body, "application/json"));
    }

    Reply tryLogin(const std::string& user, const std::string& password) {
        return call("POST", "/api/login", nlohmann::json{{"user", user}, {"password", password}}.dump());
    }

    // Keeps only the cookie's name=value part, up to the first ';'; csrf is empty when the reply
    // lacks it.
    Login login(const std::string& user) {
        const Reply r = tryLogin(user, user + "-password");
        EXPECT_EQ(r.status, 200) << r.text;
        const std::string cookie = r.header("Set-Cookie");
        return {cookie.substr(0, cookie.find(';')), r.body.value("csrf", "")};
    }

    void registerOffice(const std::string& id, const std::vector<std::string>& groups = {}) {
        Registry(service->database()).add(id, "", groups, systemMillis());
        service->engine().wake();
    }
};

} // namespace pelunar::hq::test
