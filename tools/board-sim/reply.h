#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>

#include "frame_parser.h"

namespace boardsim {

// How a board misbehaves when it answers a read request; the failure tests need each.
struct Misbehaviour {
    bool noAnswer = false;                  // keeps silent
    std::optional<std::size_t> cutAfter;    // stops after this many bytes of the reply
    std::optional<std::size_t> garbleByte;  // inverts this byte of the reply (from 1)
    bool endless = false;                   // never sends the end marker
};

// The reply a board sends for the memory it holds: DLE, the address plus 128 as it is,
// the payload with every DLE doubled, then DLE FE.
Bytes replyFrame(std::uint8_t address, const Bytes& memory);

// The reply byte by byte as a misbehaving board sends it; nothing once it has ended.
class ReplyStream {
public:
    ReplyStream(std::uint8_t address, const Bytes& memory, const Misbehaviour& how);

    std::optional<std::uint8_t> next();
    std::size_t sent() const { return sent_; }

private:
    std::optional<std::uint8_t> plain(std::size_t index) const;

    Bytes frame_;
    Bytes loop_; // an endless reply repeats these bytes after the header
    Misbehaviour how_;
    std::size_t sent_ = 0;
};

} // namespace boardsim
