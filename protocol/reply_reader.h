#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace pelunar {

enum class ReplyEnd {
    NoReply,    // nothing came, or the header was not the one asked for
    TimedOut,   // the board stopped sending before the end marker
    EndMarker,  // a complete reply
    TooLong,    // the bound below was reached; handled like a time-out
};

// The reply carries no length, so a board that babbles would keep the window blocked
// for ever. The largest reply a real board sends (255 currencies of 100 positions,
// every byte escaped) stays below 64 KiB, and the boards we know answer in well under
// a second; a reply that goes past either bound is cut there, as if it had timed out.
struct ReplyBounds {
    std::size_t maxBytes = 64 * 1024;
    std::chrono::milliseconds maxDuration{30'000};
};

// Gives the next received byte, or nothing after the read time-out.
using ByteSource = std::function<std::optional<std::uint8_t>()>;
// Time since the reply started to be read; a steady clock unless a test says otherwise.
using ElapsedTime = std::function<std::chrono::milliseconds()>;

ElapsedTime steadyElapsedTime();

// Takes a rates reply apart: checks the two header bytes (DLE, then `expectedHeader`
// compared as a whole number), then undoes the DLE doubling and hands every payload
// byte at once to `deliver`, the end code included as the last one.
ReplyEnd readReply(const ByteSource& next, int expectedHeader,
                   const std::function<void(std::uint8_t)>& deliver,
                   const ReplyBounds& bounds = {}, const ElapsedTime& elapsed = steadyElapsedTime());

} // namespace pelunar
