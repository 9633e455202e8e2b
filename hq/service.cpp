#include "hq/service.h"

#include "hq/audit.h"
#include "hq/schema.h"

namespace pelunar::hq {

namespace {

// The record brought up to date before anything else reads it.
Database& migrated(Database& db) {
    migrate(db);
    return db;
}

// The key the service signs with, in the audit log when it is not the one it signed
// with before: a key changed is something the head office must be able to trace.
void noteKey(Database& db, const SigningKey* key, Millis now) {
    const std::string id = key ? key->id : std::string();
    Statement last = db.prepare("SELECT detail FROM audit WHERE action = 'key' ORDER BY id DESC LIMIT 1");
    if (last.step() && last.text(0) == id) return;
    AuditLog(db).append(now, std::nullopt, std::nullopt, "key", id);
}

} // namespace

Service::Service(ServiceSettings settings, ChainTransport& transport, const SigningKey* key, WallClock clock, Log log)
    : settings_(std::move(settings)), log_(std::move(log)), db_(settings_.database), users_(migrated(db_), settings_.cost),
      sessions_(db_, users_, settings_.sessions), publisher_(db_, key, clock, settings_.hourLength),
      engine_(db_, transport, publisher_, events_, settings_.engine, clock, log_),
      api_(ApiContext{db_, users_, sessions_, publisher_, events_, [this] { engine_.wake(); },
                      [this] { return engine_.link(); }, clock, log_}),
      http_(api_, events_, settings_.http, log_) {
    noteKey(db_, key, clock());
}

Service::~Service() { stop(); }

bool Service::start(std::string& reason) {
    if (!http_.bind(reason)) return false;
    engineThread_ = std::thread([this] { engine_.run([this] { return stopping_.load(); }); });
    http_.start();
    return true;
}

void Service::stop() {
    http_.stop();
    stopping_ = true;
    engine_.wake();
    if (engineThread_.joinable()) engineThread_.join();
}

} // namespace pelunar::hq
