#pragma once
#include <optional>
#include <string>
#include <vector>

#include "headoffice/follow_state.h"
#include "office/intended_rates.h"
#include "platform/local_timestamp.h"

namespace pelunar {

// The line above the rates table: what the office's other writers did to the boards,
// said without a box, so that nothing takes the keyboard from a cashier typing rates.
struct OfficeBar {
    std::string text;   // Windows-1251, lines split by '\n'; empty: the bar is hidden
    bool offer = false; // "Показать курсы табло" and "Оставить мои" beside it
    bool operator==(const OfficeBar&) const = default;
};

// What the office folder says about the boards, and what the window has to add.
struct OfficeBarFacts {
    bool following = false;             // a follower's record, lock or state is in the folder
    std::optional<FollowState> follow;  // what the follower last said
    std::optional<IntendedRates> intended;
    std::string offer;                  // rates that came while the table holds edits
    std::string journalFault;           // the last journal line that was not written
    LocalTimestamp now;                 // the office's clock, for "от 09:00"
};

OfficeBar officeBar(const OfficeBarFacts& facts);

// "Курсы головного офиса от 09:00", "курсы pelunarctl от 10:42", "курсы окна от 10:42":
// who set the rates the boards are meant to show.
std::string intentWords(const Intent& intent, const LocalTimestamp& now);

} // namespace pelunar
