#pragma once
// The record, not the broker, knows what each office should have: its newest
// document. An office whose status shows an older one, none, or nothing at all is sent
// it again, retained, waiting longer each time up to a longest wait; one seen coming
// back online gets it at once; one that refused this very document gets it again only
// once it has come back (a refusal for a reason that may since have gone), never in a
// loop. This is what carries a chain over brokers that do not keep retained messages
// across a cluster.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hq/publications.h"
#include "hq/status_log.h"

namespace pelunar::hq {

struct ReconcileSettings {
    Millis firstWait = 5'000;    // after a document went out, before it is sent again
    Millis longestWait = 30'000; // no office waits longer between two sends
};

class Reconciler {
public:
    explicit Reconciler(ReconcileSettings settings = {}) : settings_(settings) {}

    // A document went out to its office at `now` (the first time, or again).
    void sent(const StoredDocument& document, Millis now);
    // The office said at `now` it is online after having been offline (or silent).
    void cameOnline(const std::string& office, Millis now);

    // The documents to send again now, among the offices' current ones (sent ones
    // only: what was never sent goes out as new).
    std::vector<StoredDocument> due(const std::vector<StoredDocument>& current,
                                    const std::map<std::string, OfficeState>& states, Millis now);

private:
    struct Track {
        std::int64_t document = 0;
        Millis lastSent = 0;
        Millis wait = 0;
        std::optional<Millis> backOnline; // when it came back, since the last send
    };
    ReconcileSettings settings_;
    std::map<std::string, Track> tracks_;
};

} // namespace pelunar::hq
