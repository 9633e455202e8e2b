#pragma once
#include <cstdint>

namespace pelunar::wire {

// The two bytes that frame everything on the line. The link doubles a DLE inside a
// frame; the frames, the reply decoder and board-sim take both from here.
inline constexpr std::uint8_t kDle = 0x10;         // opens every frame; the escape byte
inline constexpr std::uint8_t kEndCode = 0xFE;     // after an unescaped DLE: end of frame

} // namespace pelunar::wire
