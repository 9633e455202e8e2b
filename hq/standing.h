#pragma once
// Where an office stands with the document the record says it should have.
#include <optional>

#include "hq/publications.h"
#include "hq/status_log.h"

namespace pelunar::hq {

enum class Standing {
    InStep,  // it applied the document, or holds it until its time
    Behind,  // it shows an older one, none, or says nothing yet
    Refused, // it refused this very document
};

Standing standingOf(const StoredDocument& current, const std::optional<OfficeState>& state);

// The effective time of a scheduled document the office holds and has not yet put on
// its boards: what its status says it holds, or else the record's current document
// when it is still ahead and the office has not applied it.
std::optional<std::string> effectivePending(const StoredDocument* current, const std::optional<OfficeState>& state,
                                            Millis now);

} // namespace pelunar::hq
