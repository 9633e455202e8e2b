#pragma once
// What an office asks of a rates document once its form and its signature are good:
// that it is meant for this office, that the head office still vouches for it, and
// that it is not dated ahead of the office's clock. A pure function of the document,
// the office's rules and its clock: the broker and the disk stay outside it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "headoffice/rates_document.h"
#include "text/cp1251_literal.h"

namespace pelunar {

struct AdmissionRules {
    std::string office;   // this office's ID, as its topics name it (UTF-8)
    // The office follows with its head office's keys: what it takes must name this
    // office and its end, since a signature alone says nothing of either.
    bool trusted = false;
    std::chrono::minutes maxSkew{5};
    // The record of what was applied last cannot be read, so nothing tells whether a
    // document is older than the one the boards show: only one with an end that has
    // not come yet is taken, so that an old one replayed can do no harm past it.
    bool recordUnreadable = false;
};

struct Admission {
    bool admitted = false;
    std::string refusal;               // Windows-1251, when not admitted
    std::vector<std::string> problems; // Windows-1251: what its status names although it is taken
};

// `now`: the office's clock, in milliseconds since 1970-01-01 UTC. A document is
// refused when it names another office, when its end has come, or when it is issued
// further ahead of `now` than the skew allows; with `trusted`, also when it names no
// office or no end, or an end before its issue. A document naming no office is taken
// without `trusted`, its status saying so ("документ без адреса офиса").
Admission admitDocument(const RatesDocument& document, const AdmissionRules& rules, std::int64_t now);

// The problem an untrusting office names for a document without an office.
inline constexpr std::string_view kNoOfficeProblem = "документ без адреса офиса"_cp1251;

} // namespace pelunar
