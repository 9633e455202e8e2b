#pragma once
// The service's one connection to the broker, and everything it does by itself: it
// takes every office's statuses into the record as they come (and those the broker
// kept, on each connection), sends what was recorded and not yet sent, sends each
// office that is behind its document again, renews documents before they expire, and
// opens and ends alerts. One thread runs it; the API's threads record publications
// and wake it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hq/alerts.h"
#include "hq/chain_transport.h"
#include "hq/database.h"
#include "hq/events.h"
#include "hq/publications.h"
#include "hq/publisher.h"
#include "hq/reconciler.h"
#include "hq/status_log.h"

namespace pelunar::hq {

struct EngineSettings {
    std::string prefix = "pelunar";
    ReconcileSettings reconcile;
    AlertSettings alerts;
    // How often renewals are looked for; they fall due at two thirds of a document's
    // validity, hours away.
    Millis renewalCheck = 10'000;
    // How often the offices are looked over for documents to send again and alerts.
    Millis lookOver = 1'000;
    std::chrono::milliseconds ackWait{10'000};
    std::chrono::milliseconds serviceWait{50};
    int longestReconnectSeconds = 30;
};

// How the broker link stands, for the API.
struct BrokerLink {
    bool online = false;
    std::optional<Millis> since;  // when it last went online or offline
    std::string problem;          // why it is not online (English, as the connection says it)
};

class Engine {
public:
    using Log = std::function<void(const std::string& utf8)>;

    Engine(Database& db, ChainTransport& transport, Publisher& publisher, EventHub& events, EngineSettings settings,
           WallClock clock, Log log);

    // Rounds until `stop` says so. The waits between them return early on wake().
    void run(const std::function<bool()>& stop);
    // One round: the connection serviced once (or connected again when it is due),
    // then whatever has fallen due.
    void round();
    // From any thread: something was recorded to send (a publication), or the registry
    // changed.
    void wake();
    BrokerLink link() const;

private:
    void connectWhenDue(Millis now);
    void lost(const std::string& why, Millis now);
    void takeMessages(Millis now);
    void sendUnsent(Millis now);
    void sendAgain(Millis now);
    void renew(Millis now);
    void lookOver(Millis now);
    void refreshDocuments();
    void refreshRegistry();
    std::optional<Millis> appliedExpires(const std::string& office);
    void officeChanged(const std::string& office, Millis now);
    void setLink(bool online, const std::string& problem, Millis now);
    // The record's failure, said once a minute while it lasts, not every round.
    void recordFailed(const std::string& what, Millis now);

    Database& db_;
    ChainTransport& transport_;
    Publisher& publisher_;
    EventHub& events_;
    EngineSettings settings_;
    WallClock clock_;
    Log log_;
    Reconciler reconciler_;

    bool linked_ = false;
    bool online_ = false;
    Millis reconnectAt_ = 0;
    int backOffSeconds_ = 1;
    std::string reason_;
    bool toldSubscriptionRefused_ = false;

    std::atomic<bool> woken_{true};
    std::mutex wakeMutex_;
    std::condition_variable wakeUp_;

    mutable std::mutex linkMutex_;
    BrokerLink link_;

    // What the record holds, kept at hand for the rounds.
    std::map<std::string, OfficeState> states_;
    std::vector<StoredDocument> current_;
    std::set<std::string> registered_;
    std::map<std::string, std::vector<Alert>> open_;
    std::map<std::string, std::pair<std::string, std::optional<Millis>>> expiresOfApplied_;
    // Messages taken from the broker that the record could not take: kept, the newest
    // of each topic, until it can.
    std::vector<TopicMessage> unrecorded_;
    std::string lastFailure_;
    Millis lastFailureSaid_ = 0;
    Millis nextUnsentTry_ = 0;
    Millis nextLookOver_ = 0;
    Millis nextRenewal_ = 0;
    Millis nextRegistry_ = 0;
    bool loaded_ = false;
};

} // namespace pelunar::hq
