#include "headoffice/mqtt/mqtt_transport.h"

#include <mosquitto.h>

#include <cerrno>

#include "headoffice/mqtt/system_error_text.h"
#include "headoffice/mqtt/system_roots.h"

namespace pelunar {

namespace {

constexpr int kKeepAliveSeconds = 30;

std::string errorText(int rc) {
    if (rc == MOSQ_ERR_ERRNO) return systemErrorText(errno);
    return mosquitto_strerror(rc);
}

} // namespace

MqttLibrary::MqttLibrary() { mosquitto_lib_init(); }
MqttLibrary::~MqttLibrary() { mosquitto_lib_cleanup(); }

void MqttTransport::Destroy::operator()(mosquitto* client) const { mosquitto_destroy(client); }

MqttTransport::MqttTransport(const LinkOptions& options, MqttSession session)
    : options_(options), session_(std::move(session)) {
    handle_.reset(mosquitto_new(session_.clientId.empty() ? nullptr : session_.clientId.c_str(),
                                session_.cleanSession, this));
    if (!handle_) {
        problem_ = "cannot start an MQTT client";
        return;
    }
    mosquitto* m = handle_.get();
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) {
        static_cast<MqttTransport*>(self)->connected(rc);
    });
    mosquitto_disconnect_callback_set(m, [](mosquitto*, void* self, int) {
        static_cast<MqttTransport*>(self)->online_ = false;
    });
    mosquitto_publish_callback_set(m, [](mosquitto*, void* self, int mid) {
        static_cast<MqttTransport*>(self)->acknowledged_.insert(mid);
    });
    mosquitto_subscribe_callback_set(m, [](mosquitto*, void* self, int, int count, const int* granted) {
        static_cast<MqttTransport*>(self)->subscriptionRefused_ = count < 1 || granted[0] > 2;
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* message) {
        auto* transport = static_cast<MqttTransport*>(self);
        if (message->topic != nullptr && transport->session_.subscribe == message->topic && message->payloadlen > 0)
            transport->messages_.emplace_back(static_cast<const char*>(message->payload),
                                              static_cast<std::size_t>(message->payloadlen));
    });
    if (options_.user) {
        const char* password = options_.password ? options_.password->c_str() : nullptr;
        if (!check(mosquitto_username_pw_set(m, options_.user->c_str(), password), "the user name")) return;
    }
    if (session_.will) {
        const auto& [topic, payload] = *session_.will;
        if (!check(mosquitto_will_set(m, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true),
                   "the will"))
            return;
    }
    if (options_.broker.tls) {
        if (options_.cafile) {
            if (!check(mosquitto_tls_set(m, options_.cafile->c_str(), nullptr, nullptr, nullptr, nullptr), "TLS"))
                return;
            check(mosquitto_tls_opts_set(m, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr), "TLS");
        } else if (std::string why; !trustSystemRoots(m, options_.broker, why)) {
            problem_ = "MQTT: TLS: " + why;
            return;
        }
    }
}

MqttTransport::~MqttTransport() = default;

bool MqttTransport::check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS && problem_.empty()) problem_ = std::string("MQTT: ") + what + ": " + errorText(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

void MqttTransport::connected(int rc) {
    if (rc != 0) {
        refusal_ = std::string("the broker refused the connection: ") + mosquitto_connack_string(rc);
        return;
    }
    online_ = true;
    if (session_.subscribe) mosquitto_subscribe(handle_.get(), nullptr, session_.subscribe->c_str(), 1);
    if (session_.announcement) {
        const auto& [topic, payload] = *session_.announcement;
        mosquitto_publish(handle_.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          true);
    }
}

bool MqttTransport::connect(std::string& reason) {
    if (!valid()) {
        reason = problem_;
        return false;
    }
    const int rc = started_ ? mosquitto_reconnect(handle_.get())
                            : mosquitto_connect(handle_.get(), options_.broker.host.c_str(), options_.broker.port,
                                                kKeepAliveSeconds);
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = errorText(rc);
        // A connection that never started cannot be taken up again by reconnect.
        return false;
    }
    started_ = true;
    return true;
}

LinkState MqttTransport::service(std::chrono::milliseconds wait, std::string& reason) {
    const int rc = mosquitto_loop(handle_.get(), static_cast<int>(wait.count()), 1);
    // A refusal ends the connection too; the broker's answer says more.
    if (refusal_) {
        reason = *refusal_;
        return LinkState::Refused;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = errorText(rc);
        online_ = false;
        return LinkState::Lost;
    }
    if (subscriptionRefused_) return LinkState::SubscriptionRefused;
    return LinkState::Up;
}

std::optional<std::string> MqttTransport::nextMessage() {
    if (messages_.empty()) return std::nullopt;
    std::string payload = std::move(messages_.front());
    messages_.pop_front();
    return payload;
}

bool MqttTransport::publish(const std::string& topic, const std::string& payload, std::chrono::milliseconds limit,
                            std::string& reason) {
    int mid = 0;
    const int rc = mosquitto_publish(handle_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = errorText(rc);
        return false;
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    while (acknowledged_.count(mid) == 0) {
        if (std::chrono::steady_clock::now() >= end) {
            reason = "no answer from the broker in time";
            return false;
        }
        if (service(std::chrono::milliseconds(100), reason) != LinkState::Up) return false;
    }
    return true;
}

void MqttTransport::disconnect() {
    if (online_) mosquitto_disconnect(handle_.get());
    online_ = false;
    std::string ignored;
    mosquitto_loop(handle_.get(), 100, 1);
}

} // namespace pelunar
