// The board's check of a clock frame, and its agreement with every frame the program
// can send.
#include <gtest/gtest.h>

#include "clock_check.h"
#include "protocol/clock_frame.h"

namespace boardsim {
namespace {

// Appends the checksum the board expects: 0x55 XORed with each of the seven bytes. A case can then
// break one field while its checksum still holds.
Bytes withChecksum(Bytes seven) {
    std::uint8_t sum = 0x55;
    for (const auto b : seven) sum ^= b;
    seven.push_back(sum);
    return seven;
}

TEST(ClockCheck, AcceptsTheExampleFrame) {
    // The bytes are seconds, minutes, hours, day of the week, day, month and two-digit year, each
    // in BCD, then the checksum. 0x55^0x30^0x05^0x10^0x06^0x15^0x03^0x24 gives 0x44.
    const auto check = checkClockPayload({0x30, 0x05, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44});
    ASSERT_TRUE(check.accepted) << check.problem;
    EXPECT_EQ(check.time.hour, 10);
    EXPECT_EQ(check.time.minute, 5);
    EXPECT_EQ(check.time.second, 30);
    EXPECT_EQ(check.time.dayOfWeek, 6);
    EXPECT_EQ(check.time.day, 15);
    EXPECT_EQ(check.time.month, 3);
    EXPECT_EQ(check.time.year, 2024);
}

TEST(ClockCheck, RefusesBrokenFrames) {
    struct Case {
        const char* name;
        Bytes payload;
        const char* problem;
    };
    // The checksum and length cases use the raw frame. The range cases go through withChecksum, so
    // only the field under test is wrong. A range problem names the byte in hex as sent. The last
    // case is a valid date whose day of the week is 5, while 15 March 2024 is a 6.
    const Case cases[] = {
        {"wrong checksum", {0x30, 0x05, 0x10, 0x06, 0x15, 0x03, 0x24, 0x45}, "checksum 45, expected 44"},
        {"seven bytes", {0x30, 0x05, 0x10, 0x06, 0x15, 0x03, 0x24}, "clock frame with 7 payload bytes, not 8"},
        {"nine bytes", {0x30, 0x05, 0x10, 0x06, 0x15, 0x03, 0x24, 0x44, 0x00}, "clock frame with 9 payload bytes, not 8"},
        {"seconds not BCD", withChecksum({0x1A, 0x05, 0x10, 0x06, 0x15, 0x03, 0x24}), "seconds byte 1A is out of range"},
        {"hour 24", withChecksum({0x00, 0x00, 0x24, 0x06, 0x15, 0x03, 0x24}), "hours byte 24 is out of range"},
        {"month 13", withChecksum({0x00, 0x00, 0x10, 0x06, 0x15, 0x13, 0x24}), "month byte 13 is out of range"},
        {"day of the week 0", withChecksum({0x00, 0x00, 0x10, 0x00, 0x15, 0x03, 0x24}),
         "day of the week byte 00 is out of range"},
        {"Thursday for a Friday", withChecksum({0x30, 0x05, 0x10, 0x05, 0x15, 0x03, 0x24}),
         "day of the week does not match the date"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto check = checkClockPayload(c.payload);
        EXPECT_FALSE(check.accepted);
        EXPECT_EQ(check.problem, c.problem);
    }
}

// Days count from Sunday as 1, so Friday is 6 and Saturday is 7. The dates include a leap day and
// the last day of the range the next test covers.
TEST(ClockCheck, DayOfWeekFromSundayOne) {
    EXPECT_EQ(dayOfWeek(2024, 3, 15), 6);  // Friday
    EXPECT_EQ(dayOfWeek(2000, 1, 1), 7);   // Saturday
    EXPECT_EQ(dayOfWeek(2024, 2, 29), 5);  // Thursday
    EXPECT_EQ(dayOfWeek(2026, 12, 13), 1); // Sunday
    EXPECT_EQ(dayOfWeek(2079, 12, 31), 1); // Sunday
}

// Every second of a sample of days from 2000 to 2079, as the program encodes it,
// comes through the board's check unchanged.
TEST(ClockCheck, AcceptsWhatTheProgramSends) {
    int checked = 0;
    // There are 12 years (2000, 2007 … 2077), 4 months, 3 days and 24 seconds of each day, so 3456
    // frames are checked. The step of 3607 s is one hour and seven seconds, so hours, minutes and
    // seconds all change from one frame to the next.
    for (int year = 2000; year <= 2079; year += 7) {
        for (int month = 1; month <= 12; month += 3) {
            for (int day : {1, 10, 28}) {
                const pelunar::CalendarDate date{year, month, day, dayOfWeek(year, month, day)};
                for (int s = 0; s < 86400; s += 3607) {
                    const pelunar::TimeOfDay time{s / 3600, s / 60 % 60, s % 60, 0};
                    const auto sent = pelunar::clockPayload(time, date);
                    const auto check = checkClockPayload(Bytes(sent.begin(), sent.end()));
                    ASSERT_TRUE(check.accepted) << check.problem << " for " << year << "-" << month << "-" << day;
                    EXPECT_EQ(check.time.hour * 3600 + check.time.minute * 60 + check.time.second, s);
                    EXPECT_EQ(check.time.year, year);
                    EXPECT_EQ(check.time.month, month);
                    EXPECT_EQ(check.time.day, day);
                    ++checked;
                }
            }
        }
    }
    // Fails if changed loop bounds leave the test checking few or no frames.
    EXPECT_GT(checked, 1000);
}

} // namespace
} // namespace boardsim
