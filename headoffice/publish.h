#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "headoffice/rates_document.h"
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

// How long a document stays valid unless the head office says otherwise: three days,
// a long weekend without the head office. At most a year.
inline constexpr int kDefaultValidHours = 72;
inline constexpr int kLongestValidHours = 8760;

// A status of an office that tells of a document issued further ahead of the head
// office's clock than this was not written by any office: no office takes a document
// from that far ahead of its own clock (the follower's default --max-skew).
inline constexpr std::chrono::minutes kLongestStatusLead{5};

// The time of issue of the document an office's status (the payload of its status
// topic) says the office applied; none when it tells of none: no JSON object, nothing
// ever applied ("refused"), or no time of issue that reads as one.
std::optional<std::string> appliedIssuedOf(const std::string& statusPayload);

// When a document for an office is issued, in milliseconds since 1970-01-01 UTC.
struct IssueMoment {
    enum class Because {
        OwnClock,     // this computer's clock: the office applied nothing later
        AfterApplied, // 1 ms after the document the office applied, later than this clock
        StatusAhead,  // this computer's clock: the status tells of a document from too far ahead
    };
    std::int64_t at = 0;
    Because because = Because::OwnClock;
};
// An office applies only a document issued later than the last one it applied, so a
// document is issued later than that one, whatever this computer's clock says: a head
// office clock that ran fast for a while, or another head office computer's, would
// otherwise have the office pass over every correction as "no newer". `now` is this
// computer's clock; `applied` the moment of the office's applied document, when its
// status tells one.
IssueMoment issueMoment(std::int64_t now, std::optional<std::int64_t> applied);

// The document for one office: `rates` issued at `issued` (milliseconds since
// 1970-01-01 UTC, written as the clock of `utcOffsetMinutes` shows it) and valid for
// `validHours` from then.
RatesDocument officeDocument(const std::string& office, std::int64_t issued, int utcOffsetMinutes, int validHours,
                             const std::vector<RateText>& rates);
// The same, valid for `validity`: a demonstration's or a test's short hours.
RatesDocument officeDocument(const std::string& office, std::int64_t issued, int utcOffsetMinutes,
                             std::chrono::milliseconds validity, const std::vector<RateText>& rates);

// How a connection attempt ended.
enum class Connected { Online, Refused, Unreachable };

// Connects and services the connection until the broker answers or `limit` passes.
Connected connectAndWait(HeadOfficeTransport& transport, std::chrono::milliseconds limit, std::string& reason);

} // namespace pelunar
