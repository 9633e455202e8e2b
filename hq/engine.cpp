/*
 * Runs the head office's loop over the broker connection and the record. Each round connects with
 * a doubling back-off and drains status and online messages into the record in one transaction. It
 * then sends documents the broker has not acknowledged, renews due ones, resends to offices behind
 * their document, and opens or ends alerts. Engine caches office states, open alerts, registered
 * offices and current documents, refreshed on first load, on wake() and on timers. Link state has
 * its own mutex so other threads can read it through link().
 */
#include "hq/engine.h"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "hq/office_rows.h"
#include "hq/registry.h"
#include "platform/error.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// The registry may change from a command in another process: looked at again this often.
constexpr Millis kRegistryLook = 5'000;
// A document the broker did not acknowledge is tried again after this.
constexpr Millis kUnsentRetry = 5'000;

// Offices named in the log: a few, and how many more, not a thousand on one line.
std::string listed(const std::vector<std::string>& offices) {
    // At most ten offices are named: 13 offices give the first ten and " and 3 more".
    constexpr std::size_t kNamed = 10;
    std::string text;
    for (std::size_t i = 0; i < offices.size() && i < kNamed; ++i) text += (i ? ", " : "") + offices[i];
    if (offices.size() > kNamed) text += " and " + std::to_string(offices.size() - kNamed) + " more";
    return text;
}

json alertJson(const Alert& a) {
    return {{"id", a.id},
            {"office", a.office},
            {"kind", alertKindName(a.kind)},
            {"detail", a.detail},
            {"started", isoTime(a.started)},
            {"ended", a.ended ? json(isoTime(*a.ended)) : json(nullptr)}};
}

} // namespace

Engine::Engine(Database& db, ChainTransport& transport, Publisher& publisher, EventHub& events,
               EngineSettings settings, WallClock clock, Log log)
    : db_(db), transport_(transport), publisher_(publisher), events_(events), settings_(std::move(settings)),
      clock_(std::move(clock)), log_(std::move(log)), reconciler_(settings_.reconcile) {}

void Engine::run(const std::function<bool()>& stop) {
    // While linked, the transport's service wait paces the loop. While not, a 200 ms wait keeps it
    // from spinning, and wake() cuts that wait short.
    while (!stop()) {
        round();
        if (!linked_) {
            // Nothing to service: wait for the next connection or a wake.
            std::unique_lock lock(wakeMutex_);
            wakeUp_.wait_for(lock, std::chrono::milliseconds(200), [&] { return woken_.load(); });
        }
    }
}

void Engine::wake() {
    // The flag is set before notifying, so a waiter's predicate sees it. round() clears it with
    // exchange() and then rereads the registry and the documents.
    woken_ = true;
    wakeUp_.notify_all();
}

BrokerLink Engine::link() const {
    const std::lock_guard lock(linkMutex_);
    return link_;
}

void Engine::setLink(bool online, const std::string& problem, Millis now) {
    const std::lock_guard lock(linkMutex_);
    // since changes only when the link flips between online and offline, or on the first call. A
    // new problem text on an unchanged state keeps the old time.
    if (link_.online != online || !link_.since) link_.since = now;
    link_.online = online;
    link_.problem = problem;
}

void Engine::round() {
    Millis now = clock_();
    try {
        // The caches are loaded in the first round only. If loading throws, loaded_ stays false
        // and the next round tries again.
        if (!loaded_) {
            for (auto& state : StatusLog(db_).states()) states_.emplace(state.office, std::move(state));
            for (auto& alert : Alerts(db_).open()) open_[alert.office].push_back(std::move(alert));
            refreshRegistry();
            refreshDocuments();
            loaded_ = true;
        }
        if (!linked_) {
            connectWhenDue(now);
        } else {
            const ConnectionState state = transport_.service(settings_.serviceWait, reason_);
            // The clock is read again because service() may have waited up to serviceWait.
            now = clock_();
            switch (state) {
            case ConnectionState::Lost:
            case ConnectionState::Refused:
            case ConnectionState::Untrusted: lost(reason_, now); break;
            // A refused subscription keeps the connection up. It is logged only the first time.
            case ConnectionState::SubscriptionRefused:
                if (!toldSubscriptionRefused_)
                    log_("the broker refused the subscription to " + settings_.prefix +
                         "/+/status and /+/online: no office's status reaches the record (may this user read them?)");
                toldSubscriptionRefused_ = true;
                break;
            case ConnectionState::Up: break;
            }
            // The link counts as online only once the transport says so. The back-off then resets
            // to 1 s, and unsent documents are tried at once.
            if (linked_ && transport_.online() && !online_) {
                online_ = true;
                backOffSeconds_ = 1;
                setLink(true, {}, now);
                log_("connected to the broker");
                nextUnsentTry_ = 0;
            }
            takeMessages(now);
        }
        if (woken_.exchange(false)) {
            refreshRegistry();
            refreshDocuments();
            nextUnsentTry_ = 0;
        }
        // The registry is reread every 5 s in any case, so changes made from another process are
        // seen.
        if (now >= nextRegistry_) refreshRegistry();
        if (online_) {
            if (now >= nextUnsentTry_) sendUnsent(now);
            if (now >= nextRenewal_) renew(now);
        }
        if (now >= nextLookOver_) lookOver(now);
    } catch (const Error& e) {
        // The record could not be read or written: nothing more is sent this round, and
        // what was not recorded is not sent at all. The next round tries again.
        recordFailed(e.what(), now);
        // After a record failure, unsent documents wait 5 s. While unlinked, the 200 ms sleep
        // keeps a failing record from spinning the loop.
        nextUnsentTry_ = now + kUnsentRetry;
        if (!linked_) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

void Engine::recordFailed(const std::string& what, Millis now) {
    // The same failure text is logged at most once a minute; a different text is logged at once.
    if (what == lastFailure_ && now - lastFailureSaid_ < 60'000) return;
    lastFailure_ = what;
    lastFailureSaid_ = now;
    log_("the record cannot be written, nothing is sent until it can: " + what);
}

void Engine::connectWhenDue(Millis now) {
    // reconnectAt_ is set by lost(), so a new connection is tried only once the back-off has
    // passed.
    if (now < reconnectAt_) return;
    linked_ = transport_.connect(reason_);
    if (!linked_) lost(reason_, now);
}

void Engine::lost(const std::string& why, Millis now) {
    linked_ = false;
    online_ = false;
    setLink(false, why, now);
    log_("the broker: " + why + "; trying again in " + std::to_string(backOffSeconds_) + " s");
    // The wait uses the value before doubling: 1 s, then 2, 4, 8 and so on, up to
    // longestReconnectSeconds.
    reconnectAt_ = now + backOffSeconds_ * 1000;
    backOffSeconds_ = std::min(backOffSeconds_ * 2, settings_.longestReconnectSeconds);
}

void Engine::refreshRegistry() {
    registered_.clear();
    // The set is rebuilt from scratch, so offices taken out of the registry drop out of it.
    for (const auto& office : Registry(db_).list(false)) registered_.insert(office.id);
    nextRegistry_ = clock_() + kRegistryLook;
}

void Engine::refreshDocuments() { current_ = Publications(db_).currentDocuments(); }

void Engine::takeMessages(Millis now) {
    // Messages that could not be recorded last round go first, ahead of the new ones, so each
    // topic keeps its order.
    std::vector<TopicMessage> messages = std::move(unrecorded_);
    unrecorded_.clear();
    while (auto message = transport_.nextMessage()) messages.push_back(std::move(*message));
    if (messages.empty()) return;
    std::set<std::string> changed;
    std::vector<OutcomeChange> outcomes;
    try {
        // One transaction for all that came together: a chain's statuses arrive by the
        // hundred after a publication.
        Transaction transaction(db_);
        Registry registry(db_);
        StatusLog log(db_);
        Publications publications(db_);
        for (const auto& message : messages) {
            const auto topic = splitStatusTopic(settings_.prefix, message.topic);
            // A message is dropped when its topic is not an office's status or online topic, or
            // when registry.seen answers false for the office.
            if (!topic || !registry.seen(topic->office, now)) continue;
            if (topic->leaf == "online") {
                const auto flag = readOnlineFlag(message.payload);
                if (!flag) continue;
                // noteOnline and noteStatus return whether anything changed. Only then is the
                // office refreshed and announced.
                if (log.noteOnline(topic->office, *flag, now)) {
                    changed.insert(topic->office);
                    if (*flag) {
                        reconciler_.cameOnline(topic->office, now);
                        // It gets its document in this round, not at the next look.
                        nextLookOver_ = 0;
                    }
                }
            } else {
                const OfficeStatus status = readOfficeStatus(message.payload);
                if (log.noteStatus(topic->office, status, now)) {
                    changed.insert(topic->office);
                    for (auto& o : publications.noteStatus(topic->office, status, now)) outcomes.push_back(std::move(o));
                }
            }
        }
        transaction.commit();
    } catch (const Error&) {
        // They wait for the next round: the newest of each topic is what an office says
        // now, and the record says nothing of what it could not take.
        std::set<std::string> topics;
        // On failure only the newest message of each topic is kept, put back in arrival order.
        // Three statuses from one office keep only the last.
        for (auto m = messages.rbegin(); m != messages.rend(); ++m)
            if (topics.insert(m->topic).second) unrecorded_.push_back(std::move(*m));
        std::reverse(unrecorded_.begin(), unrecorded_.end());
        throw;
    }
    // The cached states are reread from the record after the commit, so the cache holds what was
    // stored rather than the raw payloads.
    StatusLog log(db_);
    for (const auto& office : changed)
        if (auto state = log.state(office)) states_[office] = std::move(*state);
    // Events are built only when someone listens: the outcomes first, then each changed office's
    // row.
    if (!events_.anyone()) return;
    for (const auto& o : outcomes)
        events_.publish("outcome", json{{"publication", o.publication},
                                        {"office", o.outcome.office},
                                        {"result", o.outcome.result},
                                        {"reason", o.outcome.reason ? json(*o.outcome.reason) : json(nullptr)},
                                        {"time", o.outcome.time ? json(isoTime(*o.outcome.time)) : json(nullptr)}}
                                       .dump());
    for (const auto& office : changed) officeChanged(office, now);
}

void Engine::officeChanged(const std::string& office, Millis now) {
    if (!events_.anyone()) return;
    const json row = officeRows(db_, now, office);
    if (!row.is_null()) events_.publish("office", row.dump());
}

void Engine::sendUnsent(Millis now) {
    // Each document goes to its office's rates topic under the prefix, and acked[i] answers for
    // unsent[i].
    const std::vector<StoredDocument> unsent = Publications(db_).unsent();
    if (unsent.empty()) {
        nextUnsentTry_ = now + kUnsentRetry;
        return;
    }
    std::vector<TopicMessage> messages;
    for (const auto& d : unsent) messages.push_back({settings_.prefix + "/" + d.office + "/rates", d.payload});
    std::string reason;
    const std::vector<bool> acked = transport_.publishAll(messages, settings_.ackWait, reason);
    std::vector<std::int64_t> sent;
    std::size_t missed = 0;
    const Millis at = clock_();
    for (std::size_t i = 0; i < unsent.size(); ++i) {
        if (!acked[i]) {
            ++missed;
            continue;
        }
        sent.push_back(unsent[i].id);
        reconciler_.sent(unsent[i], at);
    }
    if (missed > 0)
        log_(std::to_string(missed) + " of " + std::to_string(unsent.size()) +
             " documents were not acknowledged by the broker (" + reason + "): sent again in 5 s");
    // Only acknowledged ids are marked sent, with the time taken after publishing; the rest stay
    // unsent and are tried again in 5 s. A fully acknowledged batch sets the next try to 0, so the
    // next online round looks again at once.
    Publications(db_).markSent(sent, at);
    refreshDocuments();
    nextUnsentTry_ = missed > 0 ? at + kUnsentRetry : 0;
}

void Engine::sendAgain(Millis now) {
    std::vector<StoredDocument> current;
    for (const auto& d : current_)
        if (registered_.count(d.office)) current.push_back(d);
    const std::vector<StoredDocument> again = reconciler_.due(current, states_, now);
    if (again.empty()) return;
    std::vector<TopicMessage> messages;
    for (const auto& d : again) messages.push_back({settings_.prefix + "/" + d.office + "/rates", d.payload});
    std::string reason;
    const std::vector<bool> acked = transport_.publishAll(messages, settings_.ackWait, reason);
    std::vector<std::string> offices;
    for (std::size_t i = 0; i < again.size(); ++i)
        if (acked[i]) offices.push_back(again[i].office);
    if (!offices.empty()) log_("sent again (behind their document): " + listed(offices));
}

void Engine::renew(Millis now) {
    // The next check is scheduled before the work, so a renewal that throws is not tried again
    // until then.
    nextRenewal_ = now + settings_.renewalCheck;
    const std::vector<std::string> renewed = publisher_.renewDue();
    if (renewed.empty()) return;
    log_("renewed before expiry: " + listed(renewed));
    refreshDocuments();
    // sendUnsent runs at once, so whatever the renewal left unsent goes out this round.
    sendUnsent(clock_());
}

std::optional<Millis> Engine::appliedExpires(const std::string& office) {
    const auto state = states_.find(office);
    // Without a cached state, a status or an issued time, no expiry is known.
    if (state == states_.end() || !state->second.status || state->second.status->issued.empty()) return std::nullopt;
    const OfficeStatus& status = *state->second.status;
    // The status's own expiry comes first. Otherwise the document with that issued time is looked
    // up in the record. The answer, even none, is cached per office until the issued time changes.
    if (!status.expires.empty()) return parseTime(status.expires);
    auto& known = expiresOfApplied_[office];
    if (known.first != status.issued) {
        const auto document = Publications(db_).documentIssued(office, status.issued);
        known = {status.issued, document ? std::optional(document->expiresAt) : std::nullopt};
    }
    return known.second;
}

void Engine::lookOver(Millis now) {
    // Resending happens only while online, but alerts are checked in any case.
    nextLookOver_ = now + settings_.lookOver;
    if (online_) sendAgain(now);
    std::map<std::string, const StoredDocument*> current;
    for (const auto& d : current_) current[d.office] = &d;
    Alerts alerts(db_);
    // An office taken out of the registry raises no alert: those it had end.
    for (auto& [office, open] : open_)
        if (!open.empty() && !registered_.count(office)) {
            for (const auto& a : alerts.update(office, {}, now))
                if (events_.anyone()) events_.publish("alert", alertJson(a).dump());
            open.clear();
        }
    for (const auto& office : registered_) {
        const auto state = states_.find(office);
        const auto document = current.find(office);
        const auto holding =
            alertConditions(state == states_.end() ? std::nullopt : std::optional(state->second),
                            document == current.end() ? nullptr : document->second, appliedExpires(office),
                            settings_.alerts, now);
        auto& open = open_[office];
        // When the counts agree and every holding condition matches an open alert by kind and
        // detail, the record is not touched. One open alert and one holding condition of the same
        // kind and detail write nothing.
        const bool same = holding.size() == open.size() &&
                          std::all_of(holding.begin(), holding.end(), [&](const AlertCondition& c) {
                              return std::any_of(open.begin(), open.end(), [&](const Alert& a) {
                                  return a.kind == c.kind && a.detail == c.detail;
                              });
                          });
        if (same) continue;
        const std::vector<Alert> changes = alerts.update(office, holding, now);
        // The open list is reread from the record rather than derived from the changes, so the
        // cache matches what update stored.
        open = alerts.openAt(office);
        for (const auto& a : changes) {
            log_("alert " + std::string(a.ended ? "ended" : "opened") + " at " + office + ": " + alertKindName(a.kind) +
                 (a.detail.empty() ? "" : " (" + a.detail + ")"));
            if (events_.anyone()) events_.publish("alert", alertJson(a).dump());
        }
        // The office's row is published once, however many of its alerts changed.
        if (!changes.empty()) officeChanged(office, now);
    }
}

} // namespace pelunar::hq
