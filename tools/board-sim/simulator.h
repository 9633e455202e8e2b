#pragma once
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <optional>

#include "frame_parser.h"
#include "pseudo_terminal.h"
#include "receive_pace.h"
#include "reply.h"

namespace boardsim {

struct BoardConfig {
    std::uint8_t address = 1;
    int positions = 4; // character positions of one value, for the display only
};

struct SimOptions {
    std::vector<BoardConfig> boards;
    Misbehaviour misbehaviour;
    // Replies leave at the line's own pace, 9600 baud with 8N2 (11 bits a byte), as a
    // board sends them; without it they go out as fast as the terminal takes them.
    bool paced = true;
    // What the program sends arrives at the same pace, as over a real line; without it
    // a frame arrives as fast as the terminal passes it on.
    bool pacedReceive = false;
};

// The boards on one line: what each holds, the replies they send, the clock frames they
// check, and a report of every frame for the terminal and the log.
class Simulator {
public:
    Simulator(const PseudoTerminal& line, SimOptions options, std::FILE* log);

    // Runs until `stopFd` becomes readable (a signal arrived).
    void run(int stopFd);

private:
    using Steady = std::chrono::steady_clock;

    struct Board {
        BoardConfig config;
        Bytes memory;
    };
    struct ActiveReply {
        std::uint8_t address = 0;
        ReplyStream stream;
        Bytes sent;
        Steady::time_point start;
        bool finished = false;
    };

    // Takes at most `limit` bytes of what the program sent; how many it took.
    std::size_t receive(const timespec& wallTime, std::size_t limit);
    void takeDueBytes();
    void handle(const Frame& frame, const timespec& frameStart, const timespec& frameEnd);
    void handleClock(const Frame& frame, const timespec& frameStart);
    void sendDueReplyBytes();
    void watchUnread();
    void endReply(const char* how);
    void releaseAbandonedPort();
    std::optional<Steady::time_point> nextWake() const;

    void logLine(const timespec& when, const std::string& text);
    void show(const std::string& text);

    const PseudoTerminal& line_;
    SimOptions options_;
    std::FILE* log_;
    std::map<int, Board> boards_;
    FrameParser parser_;
    timespec frameStart_{};
    Steady::time_point lastReceived_{};
    std::optional<ActiveReply> reply_;
    ReceivePace receivePace_;
    // Watching whether the program still reads what was sent to it.
    std::size_t writtenTotal_ = 0;
    std::size_t consumedSeen_ = 0;
    Steady::time_point consumedChanged_{};
    Steady::time_point nextPortCheck_{};
};

// "2026-12-15 13:05:02.123456", local time.
std::string timestampText(const timespec& when);
std::string hexText(const Bytes& bytes);

} // namespace boardsim
