#include "hq/reconciler.h"

#include <algorithm>

#include "hq/standing.h"

namespace pelunar::hq {

void Reconciler::sent(const StoredDocument& document, Millis now) {
    Track& track = tracks_[document.office];
    if (track.document != document.id) track.wait = settings_.firstWait;
    track.document = document.id;
    track.lastSent = now;
    track.backOnline.reset();
}

void Reconciler::cameOnline(const std::string& office, Millis now) { tracks_[office].backOnline = now; }

std::vector<StoredDocument> Reconciler::due(const std::vector<StoredDocument>& current,
                                            const std::map<std::string, OfficeState>& states, Millis now) {
    std::vector<StoredDocument> again;
    for (const auto& document : current) {
        if (!document.sent) continue;
        const auto state = states.find(document.office);
        const Standing standing =
            standingOf(document, state == states.end() ? std::nullopt : std::optional(state->second));
        auto track = tracks_.find(document.office);
        if (standing == Standing::InStep) {
            if (track != tracks_.end()) tracks_.erase(track);
            continue;
        }
        if (track == tracks_.end() || track->second.document != document.id) {
            // A document this run has not sent yet (it went out before a restart): its
            // waits start from when it went out.
            const auto backOnline = track != tracks_.end() ? track->second.backOnline : std::nullopt;
            track = tracks_.insert_or_assign(document.office, Track{document.id, *document.sent, settings_.firstWait,
                                                                    backOnline})
                        .first;
        }
        Track& t = track->second;
        // A refusal stands until the office has come back after it: what it refused
        // for (its clock, its trust file) may have been put right meanwhile.
        const Millis refusedAt = state != states.end() ? state->second.statusTime.value_or(0) : 0;
        const bool backSince = t.backOnline && (standing == Standing::Behind || *t.backOnline > refusedAt);
        const bool sendNow = backSince || (standing == Standing::Behind && now >= t.lastSent + t.wait);
        if (!sendNow) continue;
        if (!backSince) t.wait = std::min(t.wait * 2, settings_.longestWait);
        t.backOnline.reset();
        t.lastSent = now;
        again.push_back(document);
    }
    return again;
}

} // namespace pelunar::hq
