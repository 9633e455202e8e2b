#include "protocol/reply_reader.h"

#include "protocol/wire.h"

namespace pelunar {

ElapsedTime steadyElapsedTime() {
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
}

ReplyEnd readReply(const ByteSource& next, int expectedHeader,
                   const std::function<void(std::uint8_t)>& deliver, const ReplyBounds& bounds,
                   const ElapsedTime& elapsed) {
    const auto first = next();
    if (!first || *first != wire::kDle) return ReplyEnd::NoReply;
    const auto header = next();
    if (!header || *header != expectedHeader) return ReplyEnd::NoReply;

    enum class State { Data, Escape };
    State state = State::Data;
    std::size_t received = 2;
    for (;;) {
        if (received >= bounds.maxBytes || elapsed() >= bounds.maxDuration) return ReplyEnd::TooLong;
        const auto byte = next();
        ++received;
        switch (state) {
        case State::Data:
            if (!byte) return ReplyEnd::TimedOut;
            if (*byte == wire::kDle) {
                state = State::Escape;
            } else {
                deliver(*byte);
            }
            break;
        case State::Escape:
            if (!byte) {
                deliver(wire::kDle);
                return ReplyEnd::TimedOut;
            }
            // A DLE before anything but DLE or the end code is dropped: the byte after
            // it is plain data.
            deliver(*byte);
            if (*byte == wire::kEndCode) return ReplyEnd::EndMarker;
            state = State::Data;
            break;
        }
    }
}

} // namespace pelunar
