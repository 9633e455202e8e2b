/*
 * Reads one rates reply from a byte source through a ReplyDecoder, hands each payload byte to the
 * caller and says how the reply ended. readReply pulls bytes until the decoder sees the end marker
 * or refuses the start, until the source gives nothing, or until a bound is reached. The default
 * clock starts when the default argument is evaluated, at each call.
 */
#include "protocol/reply_reader.h"

#include "protocol/reply_decoder.h"
#include "link/wire.h"

namespace pelunar {


ElapsedTime steadyElapsedTime() {
    // The start instant is taken once here, and every call of the returned function measures from
    // it.
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    };
}

ReplyEnd readReply(const ByteSource& next, int expectedHeader,
                   const std::function<void(std::uint8_t)>& deliver, const ReplyBounds& bounds,
                   const ElapsedTime& elapsed) {
    ReplyDecoder decoder(expectedHeader);
    std::size_t received = 0;
    // What the decoder hands on when the line ends here, for whatever reason.
    const auto endOfLine = [&](ReplyEnd inReply) {
        const ReplyEvent last = decoder.lineEnded();
        if (last.kind == ReplyEvent::Kind::Payload) deliver(last.byte);
        return inReply;
    };
    for (;;) {
        // The bounds count only once the header matched: before that, two reads decide.
        if (decoder.started() && (received >= bounds.maxBytes || elapsed() >= bounds.maxDuration))
            return endOfLine(ReplyEnd::TooLong);
        const auto byte = next();
        // Silence before the header matched counts as no reply. After it, the reply was cut, and a
        // DLE still waiting is delivered first.
        if (!byte) return decoder.started() ? endOfLine(ReplyEnd::TimedOut) : ReplyEnd::NoReply;
        ++received;
        const ReplyEvent event = decoder.feed(*byte);
        switch (event.kind) {
        case ReplyEvent::Kind::None:
            break;
        case ReplyEvent::Kind::Payload:
            deliver(event.byte);
            break;
        case ReplyEvent::Kind::End:
            deliver(event.byte);
            return ReplyEnd::EndMarker;
        // A wrong first byte or header ends the read at once, with nothing delivered.
        case ReplyEvent::Kind::Refused:
            return ReplyEnd::NoReply;
        }
    }
}

} // namespace pelunar
