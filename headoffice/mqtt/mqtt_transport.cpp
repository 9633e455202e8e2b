/*
 * Wraps one mosquitto client for one broker: the constructor sets the protocol, the callbacks, the
 * credentials, the will and TLS, and keeps the first failure in problem_ instead of throwing.
 * connect() starts or resumes the connection, and service() runs one pass of the library's loop,
 * then turns what the callbacks recorded (a refusal, an MQTT 5 refusal, a TLS failure, a refused
 * subscription) into a ConnectionState. Each callback gets `this` as the library's user data and
 * writes the transport's fields directly, inside mosquitto_loop called from service() or
 * disconnect(). publish, publishAll, retainedNow and collectRetained each call service()
 * repeatedly until their answers arrive or their time limit passes. Messages on the session's own
 * topic keep only the newest payload, while watched messages are queued.
 */
#include "headoffice/mqtt/mqtt_transport.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <utility>
#include <cstdio>
#include <cstring>

#include "platform/system_error_text.h"
#include "headoffice/mqtt/system_roots.h"

namespace pelunar {

namespace {

// Passed to every first connection; reconnect() reuses the keep-alive the library was given then.
constexpr int kKeepAliveSeconds = 30;

std::string errorText(int rc) {
    // MOSQ_ERR_ERRNO means the cause is in errno, so it must be read before any other call can
    // overwrite it.
    if (rc == MOSQ_ERR_ERRNO) return systemErrorText(errno);
    return mosquitto_strerror(rc);
}

// A substring match over every logged line, used to recognise the library's own log texts.
bool saidAny(const std::vector<std::string>& lines, const char* part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// The last OpenSSL error the library logged, without its codes: "error:0A000126:SSL
// routines::unexpected eof while reading" says "unexpected eof while reading".
std::string lastOpenSslError(const std::vector<std::string>& lines) {
    // Scans from the newest line, so the latest OpenSSL error wins; a matching line with no colon
    // is returned whole, and no match gives an empty string, which callers read as nothing said.
    for (auto l = lines.rbegin(); l != lines.rend(); ++l) {
        if (l->find("OpenSSL Error") == std::string::npos) continue;
        const auto colon = l->rfind(':');
        return colon == std::string::npos ? *l : l->substr(colon + 1);
    }
    return {};
}

} // namespace

// The library's global set-up and clean-up follow this object's life; in followAtBroker it is
// declared before the transport, so it is destroyed after it.
MqttLibrary::MqttLibrary() { mosquitto_lib_init(); }
MqttLibrary::~MqttLibrary() { mosquitto_lib_cleanup(); }

void MqttTransport::Destroy::operator()(mosquitto* client) const { mosquitto_destroy(client); }

MqttTransport::MqttTransport(const ConnectionOptions& options, MqttSession session)
    : options_(options), session_(std::move(session)) {
    // An empty client id passes null so the library makes one up; the library allows that only
    // with a clean session, and otherwise the null handle below becomes the problem. `this` is
    // held by every callback, so the transport must stay at the address it was built at.
    handle_.reset(mosquitto_new(session_.clientId.empty() ? nullptr : session_.clientId.c_str(),
                                session_.cleanSession, this));
    if (!handle_) {
        problem_ = "cannot start an MQTT client";
        return;
    }
    mosquitto* m = handle_.get();
    // MQTT 5 is used only when a largest packet size is set, because that size can only be told to
    // the broker as an MQTT 5 property.
    mqtt5_ = session_.maximumPacketBytes.has_value();
    mosquitto_int_option(m, MOSQ_OPT_PROTOCOL_VERSION, mqtt5_ ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    // The library says why a TLS handshake failed only in its log.
    mosquitto_log_callback_set(m, [](mosquitto*, void* self, int level, const char* text) {
        // Only error-level lines are kept, and connect() clears them, so they describe the latest
        // attempt.
        if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) static_cast<MqttTransport*>(self)->logged_.emplace_back(text);
    });
    // The library holds back QoS 1 messages beyond 20 unacknowledged ones; a head office
    // that publishes to a chain sends them all at once and waits for the answers once.
    mosquitto_max_inflight_messages_set(m, 0);
    mosquitto_connect_callback_set(m, [](mosquitto*, void* self, int rc) {
        static_cast<MqttTransport*>(self)->connected(rc);
    });
    // Any disconnection, asked for or not, marks the transport offline; the reason code is not
    // looked at.
    mosquitto_disconnect_callback_set(m, [](mosquitto*, void* self, int) {
        static_cast<MqttTransport*>(self)->online_ = false;
    });
    // For QoS 1 this fires on the broker's acknowledgement; publish and publishAll wait until
    // their message id shows up in this set.
    mosquitto_publish_callback_set(m, [](mosquitto*, void* self, int mid) {
        static_cast<MqttTransport*>(self)->acknowledged_.insert(mid);
    });
    mosquitto_subscribe_callback_set(m, [](mosquitto*, void* self, int mid, int count, const int* granted) {
        auto* transport = static_cast<MqttTransport*>(self);
        // A granted QoS above 2 is the failure code, so an answer of {1, 128} counts as refused,
        // as does an answer with no entries.
        const bool refused = count < 1 || std::any_of(granted, granted + count, [](int qos) { return qos > 2; });
        // Only the answer to the latest watch() sets watchGranted_, but every subscription answer,
        // the session's own included, overwrites subscriptionRefused_.
        if (transport->watchMid_ == mid) {
            transport->watchGranted_ = !refused;
            transport->watchAnswered_ = true;
        }
        transport->subscriptionRefused_ = refused;
    });
    mosquitto_unsubscribe_callback_set(m, [](mosquitto*, void* self, int mid) {
        auto* transport = static_cast<MqttTransport*>(self);
        // Only the unsubscription made by retainedNow is tracked.
        if (transport->unwatchMid_ == mid) transport->unwatched_ = true;
    });
    mosquitto_message_callback_set(m, [](mosquitto*, void* self, const mosquitto_message* message) {
        auto* transport = static_cast<MqttTransport*>(self);
        // While watching, every message with a topic and payload is queued with its retain flag,
        // including ones on the session's own topic, which then never reach newest_. An empty
        // payload is dropped on both paths.
        if (transport->watching_ && message->topic != nullptr && message->payloadlen > 0) {
            std::string payload(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
            transport->watched_.push_back({{message->topic, std::move(payload)}, message->retain});
            return;
        }
        // emplace replaces a payload that nextMessage() has not taken yet, so only the newest
        // document is ever handed over.
        if (message->topic != nullptr && transport->session_.subscribe == message->topic && message->payloadlen > 0)
            transport->newest_.emplace(static_cast<const char*>(message->payload),
                                       static_cast<std::size_t>(message->payloadlen));
    });
    // A user name may be sent without a password.
    if (options_.user) {
        const char* password = options_.password ? options_.password->c_str() : nullptr;
        // check() records the failure in problem_ and construction stops there, leaving the later
        // steps undone.
        if (!check(mosquitto_username_pw_set(m, options_.user->c_str(), password), "the user name")) return;
    }
    if (session_.will) {
        const auto& [topic, payload] = *session_.will;
        // The will is retained at QoS 1, so after an unannounced loss the broker keeps "0" until
        // the next announcement replaces it.
        if (!check(mosquitto_will_set(m, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, true),
                   "the will"))
            return;
    }
    if (options_.broker.tls) {
        if (options_.cafile) {
            // The library only says "invalid arguments" for a CA file it cannot open.
            std::FILE* file = std::fopen(options_.cafile->c_str(), "rb");
            if (file == nullptr) {
                problem_ = "the CA file " + *options_.cafile + " cannot be read: " + std::strerror(errno);
                return;
            }
            std::fclose(file);
            // Only the CA is given: no client certificate or key.
            if (!check(mosquitto_tls_set(m, options_.cafile->c_str(), nullptr, nullptr, nullptr, nullptr), "TLS"))
                return;
            // Demands that the broker's certificate verify; a failure here is still recorded in
            // problem_.
            check(mosquitto_tls_opts_set(m, 1 /* SSL_VERIFY_PEER */, nullptr, nullptr), "TLS");
        } else if (std::string why; !trustSystemRoots(m, options_.broker, why)) {
            problem_ = "MQTT: TLS: " + why;
            return;
        }
    }
}

MqttTransport::~MqttTransport() = default;

// Only the first failure is kept, so a later one cannot hide the cause; the return says whether
// this rc succeeded.
bool MqttTransport::check(int rc, const char* what) {
    if (rc != MOSQ_ERR_SUCCESS && problem_.empty()) problem_ = std::string("MQTT: ") + what + ": " + errorText(rc);
    return rc == MOSQ_ERR_SUCCESS;
}

// Runs inside mosquitto_loop when the broker answers the connection.
void MqttTransport::connected(int rc) {
    if (rc != 0) {
        // A broker of MQTT 3.1.1 alone answers an MQTT 5 connection so (the library
        // turns its 3.1.1 answer into the MQTT 5 reason).
        if (mqtt5_ && (rc == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION || rc == CONNACK_REFUSED_PROTOCOL_VERSION)) {
            // Only flagged here: service() sees the flag after the loop, drops to 3.1.1 and
            // reports Lost so the caller connects again.
            protocolRefused_ = true;
            return;
        }
        // MQTT 5 reason codes and 3.1.1 answer codes have separate text tables, so the one for the
        // protocol in use is chosen.
        refusal_ = std::string("the broker refused the connection: ") +
                   (mqtt5_ ? mosquitto_reason_string(rc) : mosquitto_connack_string(rc));
        return;
    }
    online_ = true;
    // Subscribed at QoS 1 on each connection; the broker's answer comes back through the subscribe
    // callback and may set subscriptionRefused_.
    if (session_.subscribe) mosquitto_subscribe(handle_.get(), nullptr, session_.subscribe->c_str(), 1);
    // A clean session forgets its subscriptions with the connection: made again each time.
    if (!session_.watch.empty()) {
        std::string ignored;
        // A failure to send is ignored here; a refusal shows later through watchGranted_.
        watch(session_.watch, ignored);
    }
    // Retained at QoS 1, so it replaces the will's "0" that a previous loss may have left.
    if (session_.announcement) {
        const auto& [topic, payload] = *session_.announcement;
        mosquitto_publish(handle_.get(), nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                          true);
    }
}

// Gives the text for a certificate failure, or none when the TLS failure had another cause; the
// host-name check comes first because it is invisible in OpenSSL's verify result.
std::optional<std::string> MqttTransport::untrustedCertificate() {
    // The library checks the host name itself, outside OpenSSL's verify result, and
    // logs its failure.
    if (saidAny(logged_, "host name verification failed")) return wrongName();
    // The session is still there when the handshake failed in the loop; when it failed
    // inside connect, the library's log is all there is.
    if (auto* ssl = static_cast<SSL*>(mosquitto_ssl_get(handle_.get()))) {
        // OpenSSL's verdict on the broker's chain, including the name and address checks it made
        // itself.
        const long result = SSL_get_verify_result(ssl);
        if (result == X509_V_ERR_HOSTNAME_MISMATCH || result == X509_V_ERR_IP_ADDRESS_MISMATCH)
            return wrongName();
        if (result != X509_V_OK) return notTrusted(X509_verify_cert_error_string(result));
    }
    // With no session left, the log line is the only sign, and no detail can be named.
    if (saidAny(logged_, "certificate verify failed")) return notTrusted({});
    return std::nullopt;
}

std::string MqttTransport::wrongName() const {
    return "the broker's certificate is for another name than " + options_.broker.host +
           ": TLS needs the name the certificate was made for";
}

std::string MqttTransport::notTrusted(const std::string& detail) const {
    // Names where trust was looked for: the configured CA file, or the system's roots.
    const std::string by = options_.cafile ? "the CA of " + *options_.cafile : "any CA this computer trusts";
    return "the broker's certificate is not trusted" + (detail.empty() ? "" : " (" + detail + ")") +
           ": it is not signed by " + by;
}

std::string MqttTransport::tlsFailure(int rc) {
    if (saidAny(logged_, "Unable to load CA certificates"))
        return "the CA file " + options_.cafile.value_or("") + " holds no certificate TLS can use";
    const std::string said = lastOpenSslError(logged_);
    if (!online_)
        return "not a TLS listener: the other side ended the TLS handshake" + (said.empty() ? "" : " (" + said + ")") +
               "; is it a plain mqtt:// port?";
    return errorText(rc) + (said.empty() ? "" : " (" + said + ")");
}

// Returns false only when no attempt could be made or it failed outright; a success means the
// connection is under way, and its outcome comes from service().
bool MqttTransport::connect(std::string& reason) {
    if (!valid()) {
        reason = problem_;
        return false;
    }
    // The log and an earlier certificate verdict are cleared so each attempt is judged on its own.
    logged_.clear();
    untrusted_.reset();
    // The first attempt gives the library the host, port, keep-alive and properties; later ones
    // reuse them through reconnect.
    const int rc = started_ ? mosquitto_reconnect(handle_.get()) : firstConnect();
    if (rc == MOSQ_ERR_TLS) {
        // A certificate that fails is no network trouble: service() ends the connection with it.
        if ((untrusted_ = untrustedCertificate())) {
            started_ = true;
            return true;
        }
        reason = tlsFailure(rc);
        // After a TLS failure the next attempt reconnects; after any other failure it runs
        // firstConnect again.
        started_ = true;
        return false;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = errorText(rc);
        // A connection that never started cannot be taken up again by reconnect.
        return false;
    }
    started_ = true;
    return true;
}

int MqttTransport::firstConnect() {
    mosquitto* m = handle_.get();
    // 3.1.1 has no properties, so the plain connect is used.
    if (!mqtt5_) return mosquitto_connect(m, options_.broker.host.c_str(), options_.broker.port, kKeepAliveSeconds);
    struct Free {
        void operator()(mosquitto_property* list) const { mosquitto_property_free_all(&list); }
    };
    mosquitto_property* list = nullptr;
    const int added = mosquitto_property_add_int32(&list, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                                   static_cast<std::uint32_t>(*session_.maximumPacketBytes));
    // The list is freed on every return, whether adding the property failed or the connect went
    // ahead; the wrapper is needed because the library's free call takes the list's address.
    const std::unique_ptr<mosquitto_property, Free> properties(list);
    if (added != MOSQ_ERR_SUCCESS) return added;
    // The library keeps the properties for every reconnection.
    return mosquitto_connect_bind_v5(m, options_.broker.host.c_str(), options_.broker.port, kKeepAliveSeconds,
                                     nullptr, properties.get());
}

// The order matters: a kept certificate verdict is answered without touching the network, the
// protocol fallback and a broker's refusal come before the loop's own return code, and a refused
// subscription is reported only when the connection itself is fine.
ConnectionState MqttTransport::service(std::chrono::milliseconds wait, std::string& reason) {
    if (untrusted_) {
        reason = *untrusted_;
        return ConnectionState::Untrusted;
    }
    // At most one packet per pass, waiting up to `wait`; every callback above runs inside this
    // call.
    const int rc = mosquitto_loop(handle_.get(), static_cast<int>(wait.count()), 1);
    if (protocolRefused_) {
        protocolRefused_ = false;
        mqtt5_ = false;
        online_ = false;
        // Same client, older protocol: the next connect() must start a connection anew, hence
        // started_ below.
        mosquitto_int_option(handle_.get(), MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // A connection made anew, not taken up again: the library would send the MQTT 5
        // properties it keeps, which 3.1.1 has no room for.
        started_ = false;
        reason = "the broker does not speak MQTT 5; connecting with MQTT 3.1.1, in which this office cannot tell "
                 "the broker the largest message it takes: the broker must limit them itself (max_packet_size)";
        return ConnectionState::Lost;
    }
    // A refusal ends the connection too; the broker's answer says more.
    if (refusal_) {
        reason = *refusal_;
        return ConnectionState::Refused;
    }
    if (rc == MOSQ_ERR_TLS) {
        if ((untrusted_ = untrustedCertificate())) {
            reason = *untrusted_;
            online_ = false;
            return ConnectionState::Untrusted;
        }
        reason = tlsFailure(rc);
        online_ = false;
        return ConnectionState::Lost;
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = errorText(rc);
        // Ended by the other side before the broker ever answered: over TLS, that is
        // a handshake a plain listener gave up on.
        if (options_.broker.tls && !online_ && !lastOpenSslError(logged_).empty()) reason = tlsFailure(rc);
        online_ = false;
        return ConnectionState::Lost;
    }
    if (subscriptionRefused_) return ConnectionState::SubscriptionRefused;
    return ConnectionState::Up;
}

// Hands over the newest payload and empties the slot, so each payload is given out only once.
std::optional<std::string> MqttTransport::nextMessage() { return std::exchange(newest_, std::nullopt); }

// Sends retained at QoS 1 and waits for its acknowledgement, running service() in slices of at
// most 100 ms; any state other than Up ends the wait with its reason.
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
        if (service(std::chrono::milliseconds(100), reason) != ConnectionState::Up) return false;
    }
    return true;
}

// Every message is sent before any waiting, so one wait covers all the answers; the result gives,
// per message, whether the broker acknowledged it.
std::vector<bool> MqttTransport::publishAll(const std::vector<TopicMessage>& messages,
                                            std::chrono::milliseconds limit, std::string& reason) {
    std::vector<bool> acknowledged(messages.size(), false);
    std::vector<std::optional<int>> mids(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        int mid = 0;
        const auto& [topic, payload] = messages[i];
        const int rc = mosquitto_publish(handle_.get(), &mid, topic.c_str(), static_cast<int>(payload.size()),
                                         payload.data(), 1, true);
        // A failed send leaves its id empty, so it is never waited for and counts as not
        // acknowledged; reason keeps the last such failure. With three messages and the second
        // failing, the result is {true, false, true} once both others are answered.
        if (rc == MOSQ_ERR_SUCCESS)
            mids[i] = mid;
        else
            reason = errorText(rc);
    }
    const auto waiting = [&] {
        return std::any_of(mids.begin(), mids.end(), [&](const auto& mid) { return mid && !acknowledged_.count(*mid); });
    };
    const auto end = std::chrono::steady_clock::now() + limit;
    while (waiting()) {
        if (std::chrono::steady_clock::now() >= end) {
            reason = "no answer from the broker in time";
            break;
        }
        if (service(std::chrono::milliseconds(100), reason) != ConnectionState::Up) break;
    }
    for (std::size_t i = 0; i < messages.size(); ++i) acknowledged[i] = mids[i] && acknowledged_.count(*mids[i]) != 0;
    // Ids are erased because the library reuses message ids, and an old acknowledgement must not
    // pass for a new one.
    for (const auto& mid : mids)
        if (mid) acknowledged_.erase(*mid);
    return acknowledged;
}

// The pointers in topics are only read during the call, while patterns still owns the strings.
bool MqttTransport::watch(const std::vector<std::string>& patterns, std::string& reason, int qos) {
    std::vector<char*> topics;
    for (const auto& p : patterns) topics.push_back(const_cast<char*>(p.c_str()));
    int mid = 0;
    const int rc = mosquitto_subscribe_multiple(handle_.get(), &mid, static_cast<int>(topics.size()), topics.data(),
                                                qos, 0, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        reason = errorText(rc);
        return false;
    }
    // A new watch forgets the answer to any earlier one and turns on queueing of every incoming
    // message.
    watchMid_ = mid;
    watchGranted_ = false;
    watchAnswered_ = false;
    watching_ = true;
    return true;
}

// Subscribes at QoS 0, collects what arrives, unsubscribes as soon as the broker answers the
// subscription, and ends when the unsubscription is answered, so every message received before
// that answer is in the result.
Collected MqttTransport::retainedNow(const std::vector<std::string>& topics, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    Collected result;
    if (topics.empty()) return result;
    // A topic the broker will not send is no refusal of this connection's own.
    const bool refusedBefore = subscriptionRefused_;
    // At QoS 0 the retained messages come at once, none held back for acknowledgements.
    if (!watch(topics, result.reason, 0)) {
        result.end = ConnectionState::Lost;
        return result;
    }
    unwatchMid_.reset();
    unwatched_ = false;
    const auto end = Clock::now() + limit;
    for (;;) {
        while (auto m = nextWatched()) result.messages.push_back(std::move(m->message));
        if (unwatched_) break;
        if (watchAnswered_ && !unwatchMid_) {
            std::vector<char*> names;
            for (const auto& t : topics) names.push_back(const_cast<char*>(t.c_str()));
            int mid = 0;
            const int rc =
                mosquitto_unsubscribe_multiple(handle_.get(), &mid, static_cast<int>(names.size()), names.data(), nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                result.reason = errorText(rc);
                result.end = ConnectionState::Lost;
                break;
            }
            unwatchMid_ = mid;
        }
        const auto now = Clock::now();
        if (now >= end) {
            result.reason = "no answer from the broker in time";
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        // The wait is clamped to between 1 and 50 ms: with 30 ms left it waits 30, with 2 s left
        // it waits 50, so the deadline is kept and a zero wait never makes a busy loop.
        ConnectionState state = service(std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(50)),
                                  result.reason);
        // A refused topic is part of this answer (subscribed stays false), not a reason to stop.
        if (state == ConnectionState::SubscriptionRefused) state = ConnectionState::Up;
        if (state != ConnectionState::Up) {
            result.end = state;
            break;
        }
    }
    watching_ = false;
    subscriptionRefused_ = refusedBefore;
    // True only when the broker answered this watch and granted every topic.
    result.subscribed = watchAnswered_ && watchGranted_;
    return result;
}

// Queued messages come out in the order they arrived.
std::optional<WatchedMessage> MqttTransport::nextWatched() {
    if (watched_.empty()) return std::nullopt;
    WatchedMessage message = std::move(watched_.front());
    watched_.pop_front();
    return message;
}

// Collects until the broker has been quiet for `quiet` since the grant or since the last retained
// message, or until `limit`. With a quiet time of 500 ms, a grant at 0 ms and retained messages at
// 100 and 300 ms, it ends at about 800 ms; messages that are not retained are kept but do not
// restart the quiet time.
Collected MqttTransport::collectRetained(const std::vector<std::string>& patterns, std::chrono::milliseconds quiet,
                                         std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    Collected result;
    if (!watch(patterns, result.reason)) {
        result.end = ConnectionState::Lost;
        return result;
    }
    const auto end = Clock::now() + limit;
    // The broker sends what it kept right after granting the subscription: the quiet
    // time runs from then, and again from each retained message.
    std::optional<Clock::time_point> lastRetained;
    for (;;) {
        while (auto m = nextWatched()) {
            if (m->retained) lastRetained = Clock::now();
            result.messages.push_back(std::move(m->message));
        }
        const auto now = Clock::now();
        // Before the grant the quiet time does not run; a refused subscription ends the wait at
        // once, because service() then answers SubscriptionRefused.
        if (watchGranted_ && !lastRetained) lastRetained = now;
        if (now >= end || (watchGranted_ && now - *lastRetained >= quiet)) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now);
        result.end = service(std::clamp(left, std::chrono::milliseconds(1), std::chrono::milliseconds(50)), result.reason);
        if (result.end != ConnectionState::Up) break;
    }
    result.subscribed = watchGranted_;
    return result;
}

// DISCONNECT is sent only while online, and one loop pass of up to 100 ms then lets it go out; a
// broker that gets it does not publish the will.
void MqttTransport::disconnect() {
    if (online_) mosquitto_disconnect(handle_.get());
    online_ = false;
    std::string ignored;
    mosquitto_loop(handle_.get(), 100, 1);
}

} // namespace pelunar
