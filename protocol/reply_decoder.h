#pragma once
#include <cstdint>

#include "link/wire.h"

namespace pelunar {

// What one step of the decoder gives the caller.
struct ReplyEvent {
    enum class Kind {
        None,     // the byte was part of the framing; nothing to hand on
        Payload,  // `byte` is one unescaped payload byte
        End,      // `byte` is the end code: the reply is complete
        Refused,  // the reply did not start with DLE and the expected header
    };
    Kind kind = Kind::None;
    std::uint8_t byte = 0;
};

// Takes a rates reply apart one received byte at a time: DLE, then the header compared
// as a whole number (so boards above address 127 never match), then the payload with
// the DLE doubling undone. It owns no link and keeps no bounds: the caller pulls the
// bytes, decides when the line has gone quiet or the reply has gone on too long, and
// says so with `lineEnded`, which hands on a DLE still waiting for its partner.
class ReplyDecoder {
public:
    enum class State { FirstByte, Header, Data, Escape, Finished };

    explicit constexpr ReplyDecoder(int expectedHeader) : expectedHeader_(expectedHeader) {}

    constexpr ReplyEvent feed(std::uint8_t byte);
    // No more bytes will come. A DLE received last is delivered as data, as a board
    // that stopped there meant it to be.
    constexpr ReplyEvent lineEnded();

    constexpr State state() const { return state_; }
    // True once the header matched: everything after it counts as a (perhaps cut) reply.
    constexpr bool started() const {
        return state_ == State::Data || state_ == State::Escape ||
               (state_ == State::Finished && ended_);
    }
    constexpr bool complete() const { return state_ == State::Finished && ended_; }

private:
    constexpr ReplyEvent finish(ReplyEvent::Kind kind, std::uint8_t byte = 0) {
        state_ = State::Finished;
        return {kind, byte};
    }

    int expectedHeader_;
    State state_ = State::FirstByte;
    bool ended_ = false;
};


constexpr ReplyEvent ReplyDecoder::feed(std::uint8_t byte) {
    using Kind = ReplyEvent::Kind;
    switch (state_) {
    case State::FirstByte:
        if (byte != wire::kDle) return finish(Kind::Refused);
        state_ = State::Header;
        return {};
    case State::Header:
        if (byte != expectedHeader_) return finish(Kind::Refused);
        state_ = State::Data;
        return {};
    case State::Data:
        if (byte == wire::kDle) {
            state_ = State::Escape;
            return {};
        }
        return {Kind::Payload, byte};
    case State::Escape:
        // A DLE before anything but DLE or the end code is dropped: the byte after it is
        // plain data.
        if (byte == wire::kEndCode) {
            ended_ = true;
            return finish(Kind::End, byte);
        }
        state_ = State::Data;
        return {Kind::Payload, byte};
    case State::Finished:
        return {};
    }
    return {};
}

constexpr ReplyEvent ReplyDecoder::lineEnded() {
    const State was = state_;
    if (state_ != State::Finished) state_ = State::Finished;
    if (was == State::Escape) return {ReplyEvent::Kind::Payload, wire::kDle};
    return {};
}

} // namespace pelunar
