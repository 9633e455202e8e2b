#pragma once
#include <cstdint>
#include <vector>

namespace boardsim {

using Bytes = std::vector<std::uint8_t>;

// What a board makes of the bytes on its line. It is written from the board's side of
// the wire and shares nothing with the program's frame builder or reply reader, so a
// fault in either shows up as a frame the board does not accept.
enum class FrameKind {
    Write,       // DLE, address (0..127), payload, DLE FE
    ReadRequest, // DLE, address + 128; nothing follows
    Clock,       // DLE F7, eight payload bytes, DLE FE
    Incomplete,  // a frame cut short: a new frame began, or the line went quiet
    Noise,       // bytes outside any frame
};

struct Frame {
    FrameKind kind = FrameKind::Noise;
    std::uint8_t header = 0; // after undoing the escape
    Bytes payload;           // after undoing the escapes, end marker not included
    Bytes wire;              // every byte as it came, for the log

    int address() const { return kind == FrameKind::ReadRequest ? header - 128 : header; }
};

// Fed one received byte at a time; hands back the frames that byte completed.
class FrameParser {
public:
    std::vector<Frame> feed(std::uint8_t byte);
    // The line has been quiet for a while: a frame still open will not be finished.
    std::vector<Frame> lineIdle();
    // True while a frame has begun and not ended.
    bool inFrame() const { return state_ != State::Hunt; }
    // True while bytes wait for the end of their frame or of the noise they are part of.
    bool pending() const { return inFrame() || !noise_.empty(); }

private:
    enum class State {
        Hunt,          // between frames
        Opened,        // the opening DLE came; the header is next
        HeaderEscape,  // DLE DLE: the header is an escaped 0x10
        Payload,
        PayloadEscape, // a DLE inside the payload
    };
    void startFrame();
    void takeHeader(std::uint8_t header, std::vector<Frame>& out);
    void finish(FrameKind kind, std::vector<Frame>& out);
    void flushNoise(std::vector<Frame>& out);

    State state_ = State::Hunt;
    Frame current_;
    Bytes noise_;
};

} // namespace boardsim
