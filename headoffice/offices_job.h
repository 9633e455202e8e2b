#pragma once
#include <chrono>
#include <cstdint>
#include <vector>

#include "headoffice/head_office_job.h"
#include "headoffice/connection_options.h"
#include "headoffice/offices.h"
#include "headoffice/transport.h"

namespace pelunar {

// What the offices told the head office, and how gathering it ended.
struct OfficesSeen {
    HeadOfficeEnd end = HeadOfficeEnd::Done;
    std::vector<OfficeState> offices; // ordered by ID; empty unless `end` is Done
};

// How long gathering the retained messages waits for more, and at most in all.
struct RetainedWait {
    std::chrono::milliseconds connect = std::chrono::seconds(10);
    std::chrono::milliseconds quiet = std::chrono::milliseconds(500);
    std::chrono::milliseconds limit = std::chrono::seconds(5);
};

// Gathers the online and status topics every office keeps retained under the prefix of
// `options`, over `transport` (not yet connected), and disconnects. A broker that will
// not send them to this user, or refuses the connection, is Refused; one that cannot
// be reached or does not answer in time, Incomplete. No office at all is said, with
// the likely reason.
OfficesSeen gatherOffices(HeadOfficeSide& transport, const ConnectionOptions& options, HeadOfficeReport& report,
                          RetainedWait wait = {});

// How the offices stand by `now` (milliseconds since 1970-01-01 UTC): Done when every
// one is online and its last document reached every board, unexpired and recorded;
// Incomplete when one is not, or when there is none: a broker that sends no retained
// messages to a wildcard subscription, or a login that may not read them, looks just so.
HeadOfficeEnd officesStanding(const std::vector<OfficeState>& offices, std::int64_t now);

} // namespace pelunar
