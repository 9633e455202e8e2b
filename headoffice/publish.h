#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "headoffice/transport.h"
#include "office/journal.h"
#include "office/rate_checks.h"

namespace pelunar {

// Now, to the millisecond, with the local offset: an office applies only a document
// issued after the last one, so two sent within one second must still be told apart.
std::string issuedNow();

// What stands against sending `rates` (Windows-1251) to any office: the checks that need
// no board (rate_checks.h), then what a rates document cannot carry (more than 255
// rows, a text over 255 bytes, a control character), as the offices would refuse it.
// pelunarctl publish and the head office's service refuse alike.
std::vector<RateProblem> publishProblems(const std::vector<RateText>& rates);

// The rates the head office sends, and what stands against sending them.
struct RatesToSend {
    std::vector<RateText> rates;
    std::vector<std::string> problems; // Windows-1251; none: the rates may go out
};

// The rates the head office sends from its own folder: the names of valuts.txt with
// default.txt's rates, or the rates of `ratesFile` over them; checked as every office
// would, as far as that needs no board. Without valuts.txt there is nothing to send:
// the names would be the window's placeholders. Raises Error for a file that cannot be
// read.
RatesToSend ratesToPublish(const std::string& folder, const std::optional<std::string>& ratesFile);

// How a connection attempt ended.
enum class Connected { Online, Refused, Unreachable };

// Connects and services the connection until the broker answers or `limit` passes.
Connected connectAndWait(HeadOfficeTransport& transport, std::chrono::milliseconds limit, std::string& reason);

} // namespace pelunar
