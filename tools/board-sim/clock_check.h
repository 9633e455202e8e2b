#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "frame_parser.h"

namespace boardsim {

// The time and date a clock frame carries, as a board reads it.
struct BoardTime {
    int second = 0;
    int minute = 0;
    int hour = 0;
    int dayOfWeek = 1; // 1 = Sunday
    int day = 1;
    int month = 1;
    int year = 2000;
};

struct ClockCheck {
    bool accepted = false;
    std::string problem; // why a frame was refused; empty when accepted
    BoardTime time;
};

// Checks a clock frame's payload as a board does: eight bytes, the checksum (0x55
// XOR the seven BCD bytes), every byte valid BCD and in its field's range, and the
// day of the week matching the date.
ClockCheck checkClockPayload(const Bytes& payload);

// Day of the week of a date, 1 = Sunday ... 7 = Saturday.
int dayOfWeek(int year, int month, int day);

} // namespace boardsim
