#pragma once
#include <chrono>
#include <cstddef>
#include <optional>

namespace boardsim {

// 9600 baud, one start bit, eight data bits, two stop bits: one byte every 11/9600 s.
inline constexpr std::chrono::duration<double> kByteTime{11.0 / 9600.0};

// The line between the program and the board, as far as its speed goes. A
// pseudo-terminal hands the board a whole frame the moment the program has written it;
// a serial line hands over one byte a byte time, the first once its stop bits are
// through. The simulator takes what waits at this pace, so that a frame reaches the
// board when it would over the wire.
class ReceivePace {
public:
    using Clock = std::chrono::steady_clock;

    explicit ReceivePace(std::chrono::duration<double> byteTime = kByteTime) : byteTime_(byteTime) {}

    // Whether bytes are on their way: the line is carrying them.
    bool busy() const { return busySince_.has_value(); }
    // Bytes were found waiting at `now`: an idle line starts carrying them; a busy one
    // carries on at its pace.
    void waiting(Clock::time_point now);
    // How many bytes have come through by `now` and were not taken yet; none while idle.
    std::size_t due(Clock::time_point now) const;
    // `count` bytes were taken, of `asked` that were due; fewer than asked means nothing
    // more is waiting, and the line is idle again.
    void took(std::size_t count, std::size_t asked);
    // When the next byte comes through; none while idle.
    std::optional<Clock::time_point> nextByte() const;

private:
    std::chrono::duration<double> byteTime_;
    std::optional<Clock::time_point> busySince_;
    std::size_t taken_ = 0; // since the line became busy
};

} // namespace boardsim
