#pragma once
#include <cstdint>
#include <string>

namespace pelunar {

// Connection modes.
inline constexpr int kModeAdapterByDescription = 0;
inline constexpr int kModeAdapterBySerial = 1;
inline constexpr int kModeNamedPort = 2;

// One board's settings as a single loading found them. A run checks a board and then
// writes it with these: loading again in between could bring in another program's
// save, and the board would be written with settings it was never checked against.
struct LoadedSettings {
    std::int32_t boardIndex = 0;
    std::int32_t commMode = 0;
    std::uint8_t devAdr = 1;
    std::string commName;
    std::string serNum;
    std::uint8_t valCnt = 0;
    std::uint8_t signCnt = 0;
    bool verify = false;
    bool stored = false; // the board's settings were saved at least once
};

} // namespace pelunar
