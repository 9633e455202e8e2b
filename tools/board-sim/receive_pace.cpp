/*
 * Paces received bytes: waiting starts timing an idle line, due counts the whole byte times since
 * then less the bytes already taken, took returns the line to idle when fewer bytes came than were
 * asked for, and nextByte gives the time one byte past those taken.
 */
#include "receive_pace.h"

#include <cmath>

namespace boardsim {

void ReceivePace::waiting(Clock::time_point now) {
    if (busySince_) return;
    busySince_ = now;
    taken_ = 0;
}

std::size_t ReceivePace::due(Clock::time_point now) const {
    if (!busySince_ || now <= *busySince_) return 0;
    const std::chrono::duration<double> carried = now - *busySince_;
    const auto through = static_cast<std::size_t>(std::floor(carried / byteTime_));
    return through > taken_ ? through - taken_ : 0;
}

void ReceivePace::took(std::size_t count, std::size_t asked) {
    if (!busySince_) return;
    taken_ += count;
    if (count < asked) busySince_.reset();
}

std::optional<ReceivePace::Clock::time_point> ReceivePace::nextByte() const {
    if (!busySince_) return std::nullopt;
    return *busySince_ + std::chrono::ceil<Clock::duration>(byteTime_ * static_cast<double>(taken_ + 1));
}

} // namespace boardsim
