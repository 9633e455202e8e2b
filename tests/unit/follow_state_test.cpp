// What the follower tells the office's own programs, and the office's clock in its words.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "headoffice/follow_state.h"
#include "headoffice/office_time.h"
#include "headoffice/rates_document.h"
#include "office/journal.h"
#include "platform/error.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// The same moment as UTC would write it.
std::string utcText(std::int64_t ms) {
    using namespace std::chrono;
    // The argument is milliseconds since the Unix epoch, read as UTC.
    const sys_time<milliseconds> at{milliseconds(ms)};
    const auto day = floor<days>(at);
    const year_month_day ymd{day};
    // The time of day is truncated to whole seconds, so milliseconds never appear in the text; 0
    // gives "1970-01-01T00:00:00Z".
    const hh_mm_ss time{floor<seconds>(at - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

TEST(OfficeClock, AMomentFromAnyZoneIsShownAsThisOfficesClockShowsIt) {
    // Today at 09:05 by this computer's clock.
    LocalTimestamp local = localTimestampNow();
    // Moves today's timestamp to 09:05:00 and keeps its date and UTC offset.
    local.hour = 9;
    local.minute = 5;
    local.second = 0;
    const auto at = instantOf(iso8601(local));
    ASSERT_TRUE(at);
    EXPECT_EQ(officeClockText(iso8601(local), local), "09:05");
    // The same instant written in UTC with a Z suffix is still shown as the office's 09:05.
    EXPECT_EQ(officeClockText(utcText(*at), local), "09:05") << utcText(*at);

    // Another day has its day in front.
    const LocalTimestamp nextDay = localTimestampAt(*at + 24LL * 3600 * 1000);
    char expected[32];
    std::snprintf(expected, sizeof expected, "%02d.%02d 09:05", local.day, local.month);
    EXPECT_EQ(officeClockText(*at, nextDay), expected);

    // Text that is not a time comes back unchanged.
    EXPECT_EQ(officeClockText("not a time", local), "not a time");
}

TEST(FollowState, ComesBackAsWrittenAndADamagedOneGivesWhatItCan) {
    FollowState s;
    s.applied = "2026-12-16T09:00:00+03:00";
    s.signedBy = "0123456789abcdef";
    s.signatureVerified = true;
    s.boardsTook = 2;
    s.boardsSetUp = 3;
    s.refused = "2026-12-16T09:10:00+03:00";
    // The refusal holds a tab, and it must still come back intact after the round trip.
    s.refusal = w("Документ головного офиса выпущен в 09:10\tпо его часам");
    s.offlineSince = "2026-12-16T10:42:00+03:00";
    s.heldUntil = "2026-12-16T11:00:00+03:00";
    EXPECT_EQ(parseFollowState(followStateText(s)), s);

    EXPECT_FALSE(parseFollowState("garbage"));
    // A count that is negative or too large reads as 0, and the unknown line "what" does not make
    // the parse fail.
    const auto odd = parseFollowState("PELUNAR follow state 1\nboards\t-3\t99999999999\nwhat\n");
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->boardsTook, 0);
    EXPECT_EQ(odd->boardsSetUp, 0);

    TempFolder folder;
    // An empty folder has no state, so the read gives an empty optional, not an error.
    EXPECT_FALSE(readFollowState(folder.path()));
    writeFollowState(folder.path(), s);
    EXPECT_EQ(readFollowState(folder.path()), s);
    // Writing into a folder that does not exist throws Error.
    EXPECT_THROW(writeFollowState(folder.file("gone"), s), Error);
}

} // namespace
} // namespace pelunar::test
