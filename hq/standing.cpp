/*
 * Decides how an office's reported status stands against the current document, and which effective
 * time is still pending there. A match by the issued text, by a pending document, or by the parsed
 * moment counts as InStep. Otherwise a refusal of that document counts as Refused, and anything
 * else, a missing status included, counts as Behind.
 */
#include "hq/standing.h"

namespace pelunar::hq {

Standing standingOf(const StoredDocument& current, const std::optional<OfficeState>& state) {
    if (!state || !state->status) return Standing::Behind;
    const OfficeStatus& status = *state->status;
    if (status.issued == current.issued) return Standing::InStep;
    if (status.pending && status.pending->issued == current.issued) return Standing::InStep;
    // An office may name the moment in another offset than ours: moments are compared.
    const auto applied = parseTime(status.issued);
    if (applied && *applied == current.issuedAt) return Standing::InStep;
    if (status.refused && !status.refused->issued.empty()) {
        const auto refused = parseTime(status.refused->issued);
        if (status.refused->issued == current.issued || (refused && *refused == current.issuedAt))
            return Standing::Refused;
    }
    return Standing::Behind;
}

std::optional<std::string> effectivePending(const StoredDocument* current, const std::optional<OfficeState>& state,
                                            Millis now) {
    // The office's own pending effective time wins over the record's.
    if (state && state->status && state->status->pending && !state->status->pending->effective.empty())
        return state->status->pending->effective;
    // Reports the current document's effective time only while it lies in the future and the
    // office has not already applied that document.
    if (!current || !current->effectiveAt || *current->effectiveAt <= now) return std::nullopt;
    if (state && state->status && state->status->issued == current->issued) return std::nullopt;
    return isoTime(*current->effectiveAt);
}

} // namespace pelunar::hq
