#pragma once
#include <cstdint>

namespace pelunar::wire {

// The one description of the bytes on a board's line, for the frames the program
// builds, the reply decoder and board-sim alike.

inline constexpr std::uint8_t kDle = 0x10;     // opens every frame; the escape byte
inline constexpr std::uint8_t kEndCode = 0xFE; // after an unescaped DLE: end of frame
inline constexpr std::uint8_t kClockCommand = 0xF7;
inline constexpr int kReadFlag = 128; // added to the address in a read
inline constexpr std::uint8_t kChecksumSeed = 0x55;

// Inside a frame a DLE goes out twice, so that a DLE followed by anything but a DLE
// can only be the end marker (or, for a board's lost byte, noise).
constexpr bool isDoubled(std::uint8_t byte) { return byte == kDle; }

static_assert(isDoubled(kDle) && !isDoubled(kEndCode) && !isDoubled(kClockCommand));

// One byte as two BCD digits. Bit 7 never gets set: a tens digit of 8 or 9 loses 8,
// and from 100 upwards the tens go on modulo 8. Boards expect exactly this form.
constexpr std::uint8_t ToBcd(std::uint8_t v) {
    return static_cast<std::uint8_t>((((v / 10) % 8) << 4) | (v % 10));
}

static_assert(ToBcd(0) == 0x00 && ToBcd(9) == 0x09 && ToBcd(10) == 0x10);
static_assert(ToBcd(59) == 0x59 && ToBcd(79) == 0x79 && ToBcd(80) == 0x00);
static_assert(ToBcd(85) == 0x05 && ToBcd(99) == 0x19 && ToBcd(100) == 0x20);
static_assert(ToBcd(255) == 0x15);

// The read request and the reply header carry the address plus 128; the request sends
// its low 8 bits, while the reply check compares the whole number, so boards above 127
// never match (no byte equals 256..383).
constexpr int readHeader(std::uint8_t deviceAddress) { return deviceAddress + kReadFlag; }

// Characters that share the position of the character before them when rates are
// written; when read back, only '.' and '!' do.
constexpr bool isPointLikeWhenWriting(char c) { return c == '.' || c == ',' || c == '!'; }
constexpr bool isPointLikeWhenReading(std::uint8_t b) { return b == '.' || b == '!'; }

} // namespace pelunar::wire
