/*
 * Builds a board's read reply and hands it out byte by byte. replyFrame makes the whole frame, and
 * ReplyStream reads it through plain. For an endless reply, plain repeats the escaped payload
 * after the two header bytes. next then applies silence, the cut-off and one inverted byte.
 */
#include "reply.h"

#include "link/wire.h"

namespace boardsim {

namespace wire = pelunar::wire;

namespace {

void appendEscaped(Bytes& out, const Bytes& payload) {
    for (const std::uint8_t b : payload) {
        if (b == wire::kDle) out.push_back(wire::kDle);
        out.push_back(b);
    }
}

} // namespace

Bytes replyFrame(std::uint8_t address, const Bytes& memory) {
    Bytes frame{wire::kDle, static_cast<std::uint8_t>(address + wire::kReadFlag)};
    appendEscaped(frame, memory);
    frame.push_back(wire::kDle);
    frame.push_back(wire::kEndCode);
    return frame;
}

ReplyStream::ReplyStream(std::uint8_t address, const Bytes& memory, const Misbehaviour& how)
    : frame_(replyFrame(address, memory)), how_(how) {
    appendEscaped(loop_, memory);
    // An empty payload still needs a byte to repeat; without one the modulo in plain would divide
    // by zero.
    if (loop_.empty()) loop_.push_back(' ');
}

std::optional<std::uint8_t> ReplyStream::plain(std::size_t index) const {
    if (!how_.endless) {
        if (index < frame_.size()) return frame_[index];
        return std::nullopt;
    }
    if (index < 2) return frame_[index];
    return loop_[(index - 2) % loop_.size()];
}

std::optional<std::uint8_t> ReplyStream::next() {
    if (how_.noAnswer) return std::nullopt;
    if (how_.cutAfter && sent_ >= *how_.cutAfter) return std::nullopt;
    auto byte = plain(sent_);
    if (!byte) return std::nullopt;
    ++sent_;
    // sent_ already counts this byte, so garbleByte counts from 1: a garbleByte of 3 inverts the
    // third byte handed out.
    if (how_.garbleByte && sent_ == *how_.garbleByte) *byte = static_cast<std::uint8_t>(~*byte);
    return byte;
}

} // namespace boardsim
