#include "headoffice/head_office_job.h"

#include "headoffice/publish.h"

namespace pelunar {

std::optional<HeadOfficeEnd> connectOrSay(HeadOfficeTransport& transport, const ConnectionOptions& options,
                                          std::chrono::milliseconds limit, HeadOfficeReport& report) {
    std::string reason;
    const Connected connected = connectAndWait(transport, limit, reason);
    if (connected == Connected::Online) return std::nullopt;
    report.say(options.broker.name() + ": " + reason);
    return connected == Connected::Refused ? HeadOfficeEnd::Refused : HeadOfficeEnd::Incomplete;
}

} // namespace pelunar
