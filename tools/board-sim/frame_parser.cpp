#include "frame_parser.h"

#include "link/wire.h"

namespace boardsim {

namespace wire = pelunar::wire;

void FrameParser::startFrame() {
    current_ = Frame{};
    current_.wire.push_back(wire::kDle);
    state_ = State::Opened;
}

void FrameParser::flushNoise(std::vector<Frame>& out) {
    if (noise_.empty()) return;
    Frame f;
    f.kind = FrameKind::Noise;
    f.wire = std::move(noise_);
    noise_.clear();
    out.push_back(std::move(f));
}

void FrameParser::finish(FrameKind kind, std::vector<Frame>& out) {
    current_.kind = kind;
    out.push_back(std::move(current_));
    current_ = Frame{};
    state_ = State::Hunt;
}

void FrameParser::takeHeader(std::uint8_t header, std::vector<Frame>& out) {
    current_.header = header;
    if (header == wire::kClockCommand) {
        state_ = State::Payload;
    } else if (header >= wire::kReadFlag) {
        // A read request has no end marker: the board answers as soon as it has the
        // header.
        finish(FrameKind::ReadRequest, out);
    } else {
        state_ = State::Payload;
    }
}

std::vector<Frame> FrameParser::feed(std::uint8_t byte) {
    std::vector<Frame> out;
    switch (state_) {
    case State::Hunt:
        if (byte == wire::kDle) {
            flushNoise(out);
            startFrame();
        } else {
            noise_.push_back(byte);
        }
        return out;
    case State::Opened:
        current_.wire.push_back(byte);
        if (byte == wire::kDle) {
            state_ = State::HeaderEscape;
        } else {
            takeHeader(byte, out);
        }
        return out;
    case State::HeaderEscape:
        if (byte == wire::kDle) {
            current_.wire.push_back(byte);
            takeHeader(wire::kDle, out);
        } else {
            // DLE DLE X: the first DLE opened nothing; the second opens a frame whose
            // header is X.
            current_.wire.pop_back();
            noise_.push_back(wire::kDle);
            flushNoise(out);
            startFrame();
            current_.wire.push_back(byte);
            takeHeader(byte, out);
        }
        return out;
    case State::Payload:
        current_.wire.push_back(byte);
        if (byte == wire::kDle) {
            state_ = State::PayloadEscape;
        } else {
            current_.payload.push_back(byte);
        }
        return out;
    case State::PayloadEscape:
        if (byte == wire::kDle) {
            current_.wire.push_back(byte);
            current_.payload.push_back(byte);
            state_ = State::Payload;
        } else if (byte == wire::kEndCode) {
            current_.wire.push_back(byte);
            finish(current_.header == wire::kClockCommand ? FrameKind::Clock : FrameKind::Write, out);
        } else {
            // An unescaped DLE that is not the end marker can only be the opening of
            // the next frame: the one in progress was cut short.
            current_.wire.pop_back();
            finish(FrameKind::Incomplete, out);
            startFrame();
            current_.wire.push_back(byte);
            takeHeader(byte, out);
        }
        return out;
    }
    return out;
}

std::vector<Frame> FrameParser::lineIdle() {
    std::vector<Frame> out;
    flushNoise(out);
    if (state_ != State::Hunt) finish(FrameKind::Incomplete, out);
    return out;
}

} // namespace boardsim
