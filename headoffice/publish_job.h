#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "headoffice/head_office_job.h"
#include "headoffice/key_files.h"
#include "headoffice/connection_options.h"
#include "headoffice/publish.h"
#include "headoffice/transport.h"
#include "office/rate_checks.h"

namespace pelunar {

// One publication: the same rates to every office named, each in a document of its own.
struct PublishRequest {
    ConnectionOptions options; // the broker and the prefix; its office is not used
    std::vector<std::string> offices;
    std::vector<RateText> rates; // Windows-1251, checked already (ratesToPublish)
    int validHours = kDefaultValidHours;
    std::optional<std::string> effective; // when the rates take effect, as the documents write it
    const SigningKey* key = nullptr;      // none: the documents go out unsigned
    std::function<std::string()> now = issuedNow;
    std::chrono::milliseconds ackWait = std::chrono::seconds(10);
};

// Why no office would take the request's documents (Windows-1251); none when they may
// go. The documents differ in their office and time alone: what one would refuse, every
// office would.
std::optional<std::string> publishRefusal(const PublishRequest& request);

// Publishes the request over `transport` (not yet connected): connects, reads what each
// office's status says it applied so that its document is issued later than that,
// sends one document an office (signed when the request has a key) over the one
// connection, and disconnects. Done once the broker acknowledged every document; the
// offices left unacknowledged are named.
HeadOfficeEnd publishRates(HeadOfficeSide& transport, const PublishRequest& request, HeadOfficeReport& report);

} // namespace pelunar
