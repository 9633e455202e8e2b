// The reply decoder alone over arbitrary bytes: the first byte is the header asked
// for, the rest what arrives on the line. Beyond crashes, it checks what must hold for
// any input: nothing after a refusal or the end, at most one payload byte per byte fed
// (and one more when the line ends on a DLE).
#include <cstddef>
#include <cstdint>

#include "protocol/reply_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    pelunar::ReplyDecoder decoder(0x80 + data[0]);
    std::size_t payload = 0;
    bool finished = false;
    for (std::size_t i = 1; i < size; ++i) {
        const pelunar::ReplyEvent e = decoder.feed(data[i]);
        if (finished && e.kind != pelunar::ReplyEvent::Kind::None) __builtin_trap();
        if (e.kind == pelunar::ReplyEvent::Kind::Payload || e.kind == pelunar::ReplyEvent::Kind::End) ++payload;
        if (e.kind == pelunar::ReplyEvent::Kind::End || e.kind == pelunar::ReplyEvent::Kind::Refused) finished = true;
    }
    const pelunar::ReplyEvent last = decoder.lineEnded();
    if (finished && last.kind != pelunar::ReplyEvent::Kind::None) __builtin_trap();
    if (last.kind == pelunar::ReplyEvent::Kind::Payload) ++payload;
    if (payload > size) __builtin_trap();
    return 0;
}
