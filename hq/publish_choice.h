#pragma once
// What a publication asks for, read the same way whether it is sent (POST /api/publish)
// or only checked as a page's user types (POST /api/publish/check): the rates in the
// offices' encoding with what stands against them, the offices it would reach, and
// when it would take effect.
#include <optional>
#include <string>
#include <vector>

#include "hq/registry.h"
#include "hq/request_bodies.h"
#include "hq/times.h"
#include "office/journal.h"
#include "office/rate_checks.h"

namespace pelunar::hq {

struct RatesReading {
    std::vector<RateText> rates;      // Windows-1251
    std::vector<RateProblem> problems; // as pelunarctl publish finds them
};
// A text with no Windows-1251 form is a problem, never turned into question marks.
RatesReading readRates(const std::vector<std::array<std::string, 3>>& rows);

struct OfficeChoice {
    std::vector<std::string> offices; // registered, sorted, each once
    std::string problem;              // Windows-1251; empty when there are offices to send to
};
// The offices named and those of the groups named; every registered office when the
// body names neither.
OfficeChoice chooseOffices(Registry& registry, const PublishBody& body);

struct EffectiveTime {
    std::optional<Millis> at;
    std::string problem; // Windows-1251
};
// The moment the rates take effect, when asked for: not past, and before they expire.
EffectiveTime effectiveTime(const PublishBody& body, Millis now, Millis hourLength, int validHours);

} // namespace pelunar::hq
