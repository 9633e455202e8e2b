#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelunar::hq {

// Milliseconds since 1970-01-01 UTC. The service reads its clock through one of these,
// so the tests can move time on by hand.
using Millis = std::int64_t;
using WallClock = std::function<Millis()>;

Millis systemMillis();

// 2026-12-16T09:00:00.250+03:00: the moment as the head office's clock on the wall
// shows it, to the millisecond, with the offset of that day (the documents' form).
std::string isoTime(Millis at);
// The same, or JSON's null where there is no moment.
std::optional<std::string> isoTime(std::optional<Millis> at);

// A moment of the API's or the command line's: ISO 8601 with the offset from UTC (Z
// allowed), seconds and their fraction as the documents allow them; none for anything
// else.
std::optional<Millis> parseTime(std::string_view text);

} // namespace pelunar::hq
