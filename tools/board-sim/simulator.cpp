/*
 * Runs the simulated boards on the master side of a pseudo-terminal. A poll loop reads what the
 * program sends, either at once or at the serial pace that ReceivePace keeps, feeds it byte by
 * byte to the frame parser and acts on each frame. A write stores a board's memory and prints what
 * the board shows. A read request starts an ActiveReply, which goes out at the line's pace and
 * never more than kMaxUnread bytes ahead of the reader. A clock frame is checked and compared with
 * its arrival time. Each pass also flushes a frame ended by silence, drops bytes the program
 * stopped reading and frees a port left exclusive.
 */
#include "simulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "board_display.h"
#include "clock_check.h"
#include "link/wire.h"

namespace boardsim {

namespace {

using namespace std::chrono_literals;

// A frame that has not ended after this much silence never will.
constexpr auto kLineIdle = 250ms;
// Bytes sent that the program has not taken for this long were left behind when it
// closed its port.
constexpr auto kReaderGone = 300ms;
// A board's reply never runs further ahead of the reader than this.
constexpr int kMaxUnread = 256;
// How often to look for a port left marked exclusive by a program that died.
constexpr auto kPortCheck = 250ms;
// Longer frames are shortened in the log.
constexpr std::size_t kLoggedBytes = 96;

// The wall clock serves only for the timestamps in the log and the clock-frame offset; all pacing
// and timeouts use the steady clock.
timespec wallNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts;
}

// The "?" after the switch covers a value outside the enumerators, which the switch cannot match.
const char* kindName(FrameKind kind) {
    switch (kind) {
    case FrameKind::Write: return "write";
    case FrameKind::ReadRequest: return "read request";
    case FrameKind::Clock: return "clock";
    case FrameKind::Incomplete: return "incomplete frame";
    case FrameKind::Noise: return "bytes outside a frame";
    }
    return "?";
}

// Indexed directly by the clock frame's day of week, so 1 gives "Sun" and 7 gives "Sat".
const char* kDayNames[] = {"", "Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

} // namespace

std::string timestampText(const timespec& when) {
    tm local{};
    ::localtime_r(&when.tv_sec, &local);
    char text[64];
    // Microseconds come from truncating the nanoseconds: a tv_nsec of 123456789 prints as .123456.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<long>(when.tv_nsec / 1000));
    return text;
}

// Prints at most kLoggedBytes bytes as upper-case hex pairs separated by spaces. A 100-byte frame
// prints 96 pairs followed by " ... (100 bytes)".
std::string hexText(const Bytes& bytes) {
    std::string text;
    const std::size_t shown = std::min(bytes.size(), kLoggedBytes);
    for (std::size_t i = 0; i < shown; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
        if (!text.empty()) text += ' ';
        text += hex;
    }
    if (shown < bytes.size()) text += " ... (" + std::to_string(bytes.size()) + " bytes)";
    return text;
}

Simulator::Simulator(const PseudoTerminal& line, SimOptions options, std::FILE* log)
    : line_(line), options_(std::move(options)), log_(log) {
    // Boards are keyed by address, so a later config with the same address replaces an earlier
    // one. Every board's memory starts empty until a write frame fills it.
    for (const auto& config : options_.boards) boards_[config.address] = Board{config, {}};
}

void Simulator::logLine(const timespec& when, const std::string& text) {
    std::fprintf(log_, "%s %s\n", timestampText(when).c_str(), text.c_str());
    // Flushed after every line so that the log file shows each event as soon as it happens.
    std::fflush(log_);
}

void Simulator::show(const std::string& text) {
    if (log_ == stdout) return; // the log line already said it
    std::fprintf(stdout, "%s\n", text.c_str());
    std::fflush(stdout);
}

// Each pass waits in poll until the terminal has input, the stop descriptor fires or the earliest
// time nextWake asks for. It then takes input, flushes a frame ended by silence, sends reply bytes
// that are due, and runs the reader and port checks, in that order.
void Simulator::run(int stopFd) {
    for (;;) {
        int timeout = -1;
        if (const auto wake = nextWake()) {
            // Rounded up to whole milliseconds so that poll does not return just before the wake
            // time and spin. A time already past gives a timeout of 0.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*wake - Steady::now());
            timeout = static_cast<int>(std::max<std::int64_t>(0, left.count()));
        }
        // While the line is carrying bytes at its pace, the next one is due at a time
        // of its own, not when the terminal has something.
        const short listen = receivePace_.busy() ? 0 : POLLIN;
        pollfd fds[2] = {{line_.master(), listen, 0}, {stopFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, timeout);
        // EINTR only restarts the pass. Any other poll failure ends run just as the stop
        // descriptor does.
        if (ready < 0 && errno != EINTR) return;
        if (ready > 0 && fds[1].revents != 0) return;
        if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
            // In paced mode input is not read here: the pace only starts timing, and takeDueBytes
            // reads the bytes as their byte times come. Without pacing everything waiting is read
            // at once, up to the 4096-byte buffer.
            if (options_.pacedReceive)
                receivePace_.waiting(Steady::now());
            else
                receive(wallNow(), SIZE_MAX);
        }
        takeDueBytes();

        // Bytes still on their way at the line's pace keep it busy, however long the
        // simulator itself was kept from taking them.
        if (parser_.pending() && !receivePace_.busy() && Steady::now() - lastReceived_ >= kLineIdle) {
            const timespec now = wallNow();
            for (const auto& frame : parser_.lineIdle()) handle(frame, frameStart_, now);
        }
        // Runs after receiving, because a new frame may have ended the reply or started one whose
        // first byte is due now.
        sendDueReplyBytes();
        watchUnread();
        releaseAbandonedPort();
    }
}

void Simulator::releaseAbandonedPort() {
    const auto now = Steady::now();
    // Limits the port check to once per kPortCheck, however often the loop wakes.
    if (now < nextPortCheck_) return;
    nextPortCheck_ = now + kPortCheck;
    if (line_.releaseAbandonedPort()) {
        const std::string text = "port released: the program that held it ended without closing it";
        logLine(wallNow(), text);
        show(text);
    }
}

// Collects the earliest time anything needs attention. That is the end of the line-idle wait for
// an open frame, the next paced input byte, the next reply byte, a 20 ms recheck and the port
// check. Because the port check is always considered, the result always holds a time.
std::optional<Simulator::Steady::time_point> Simulator::nextWake() const {
    std::optional<Steady::time_point> wake;
    auto consider = [&wake](Steady::time_point t) {
        if (!wake || t < *wake) wake = t;
    };
    const auto now = Steady::now();
    if (parser_.pending()) consider(lastReceived_ + kLineIdle);
    if (const auto next = receivePace_.nextByte()) consider(*next);
    if (reply_) {
        if (options_.paced) {
            // The next reply byte is due one byte time after each byte already sent. With 3 bytes
            // sent it is due at start + 3 × 11/9600 s, about 3.44 ms.
            const auto next = reply_->start + std::chrono::duration_cast<Steady::duration>(
                                                  kByteTime * static_cast<double>(reply_->sent.size()));
            consider(next);
        } else {
            // An unpaced reply is topped up every millisecond, as fast as the reader makes room.
            consider(now + 1ms);
        }
    }
    // While a reply is live or the program has not yet read everything written, the loop wakes
    // every 20 ms so that watchUnread sees reading stop and sendDueReplyBytes sees new room.
    if (reply_ || writtenTotal_ != consumedSeen_) consider(now + 20ms);
    // The first pass has nextPortCheck_ at the clock's epoch, so max with now gives an immediate
    // wake.
    consider(std::max(now, nextPortCheck_));
    return wake;
}

void Simulator::takeDueBytes() {
    if (!receivePace_.busy()) return;
    const std::size_t due = receivePace_.due(Steady::now());
    if (due == 0) return;
    // When a read returns fewer bytes than were due, took treats the waiting input as used up and
    // the pace goes idle, so the next arriving input starts the timing again.
    receivePace_.took(receive(wallNow(), due), due);
}

std::size_t Simulator::receive(const timespec& wallTime, std::size_t limit) {
    std::uint8_t buffer[4096];
    // limit caps the read so that paced mode takes only the bytes whose time has come. SIZE_MAX
    // means the buffer size is the only cap.
    const ssize_t count = ::read(line_.master(), buffer, std::min(sizeof buffer, limit));
    // End of input or a read error counts as nothing taken, and lastReceived_ keeps its old time.
    if (count <= 0) return 0;
    lastReceived_ = Steady::now();

    // The program only sends when it has finished reading, so whatever of a reply is
    // still waiting is left over from an exchange that gave up on it.
    if (reply_) endReply("cut off: the program sent a new frame");
    // Reply bytes the program never read are dropped along with the reply. consumedSeen_ jumps to
    // writtenTotal_ so that watchUnread does not count the drop as reading.
    if (line_.unreadByProgram() > 0) {
        line_.dropUnread();
        consumedSeen_ = writtenTotal_;
    }

    for (ssize_t i = 0; i < count; ++i) {
        // A frame's start is the wall time of the read that brought its first DLE, so every byte
        // of one read shares a time.
        if (!parser_.inFrame() && buffer[i] == pelunar::wire::kDle) frameStart_ = wallTime;
        // Captured before feed, because feeding this byte may end one frame and start the next.
        const timespec started = frameStart_;
        const auto frames = parser_.feed(buffer[i]);
        for (const auto& frame : frames) {
            // An incomplete frame reported while the parser is again inside a frame means this
            // byte began a new frame. That new frame starts at this read.
            if (frame.kind == FrameKind::Incomplete && parser_.inFrame()) frameStart_ = wallTime;
            // Bytes outside a frame have no start of their own and are logged at the read's time.
            handle(frame, frame.kind == FrameKind::Noise ? wallTime : started, wallTime);
        }
    }
    return static_cast<std::size_t>(count);
}

void Simulator::handle(const Frame& frame, const timespec& frameStart, const timespec& frameEnd) {
    std::string what = std::string("rx ") + kindName(frame.kind);
    if (frame.kind == FrameKind::Write || frame.kind == FrameKind::ReadRequest)
        what += " address " + std::to_string(frame.address());
    // Every frame is logged at its start time, whatever happens to it afterwards.
    logLine(frameStart, what + ": " + hexText(frame.wire));

    switch (frame.kind) {
    case FrameKind::Write: {
        const auto board = boards_.find(frame.address());
        if (board == boards_.end()) {
            show("no board at address " + std::to_string(frame.address()) + "; frame ignored");
            return;
        }
        // A write replaces the board's whole memory with the payload. That memory is what a later
        // read request sends back.
        board->second.memory = frame.payload;
        std::string text = "board at address " + std::to_string(frame.address()) + " shows:";
        const auto lines = displayLines(frame.payload, board->second.config.positions);
        if (lines.empty()) text += " nothing";
        for (const auto& l : lines) text += "\n    " + l;
        // The board shows the rates once the frame's last byte is in.
        logLine(frameEnd, text);
        show(text);
        return;
    }
    case FrameKind::ReadRequest: {
        const auto board = boards_.find(frame.address());
        if (board == boards_.end()) {
            show("no board at address " + std::to_string(frame.address()) + "; no answer");
            return;
        }
        if (options_.misbehaviour.noAnswer) {
            logLine(frameStart, "board keeps silent (--no-answer)");
            show("board at address " + std::to_string(frame.address()) + " keeps silent");
            return;
        }
        // emplace replaces any reply still held. Its start time is the moment pacing is measured
        // from.
        reply_.emplace(ActiveReply{static_cast<std::uint8_t>(frame.address()),
                                   ReplyStream(static_cast<std::uint8_t>(frame.address()),
                                               board->second.memory, options_.misbehaviour),
                                   {}, Steady::now()});
        // Called at once, so the first reply byte goes out immediately: at an elapsed time of 0
        // the due count is 1.
        sendDueReplyBytes();
        return;
    }
    case FrameKind::Clock:
        handleClock(frame, frameStart);
        return;
    case FrameKind::Incomplete:
    case FrameKind::Noise:
        show(std::string(kindName(frame.kind)) + " ignored");
        return;
    }
}

// Refused frames are logged with the checker's reason. Accepted ones are logged with their time
// and offset.
void Simulator::handleClock(const Frame& frame, const timespec& frameStart) {
    const ClockCheck check = checkClockPayload(frame.payload);
    if (!check.accepted) {
        const std::string text = "clock frame refused: " + check.problem;
        logLine(frameStart, text);
        show(text);
        return;
    }
    const BoardTime& t = check.time;
    tm local{};
    local.tm_year = t.year - 1900;
    local.tm_mon = t.month - 1;
    local.tm_mday = t.day;
    local.tm_hour = t.hour;
    local.tm_min = t.minute;
    local.tm_sec = t.second;
    // -1 lets mktime decide whether daylight saving applies on that date. mktime reads the fields
    // as local time, like timestampText.
    local.tm_isdst = -1;
    const time_t frameTime = ::mktime(&local);
    // The board's clock against the simulator's at the frame's first byte: how far the
    // time that was sent is from the time it arrived at.
    const double offsetMs = static_cast<double>(frameTime - frameStart.tv_sec) * 1000.0 -
                            static_cast<double>(frameStart.tv_nsec) / 1e6;
    char text[160];
    std::snprintf(text, sizeof text,
                  "clock accepted: %02d:%02d:%02d %s %02d.%02d.%04d, checksum ok, offset %+.3f ms",
                  t.hour, t.minute, t.second, kDayNames[t.dayOfWeek], t.day, t.month, t.year, offsetMs);
    logLine(frameStart, text);
    show(text);
}

// Sends what the reply owes by now, limited by the room left for the reader, and ends the reply
// once its stream runs dry.
void Simulator::sendDueReplyBytes() {
    if (!reply_) return;
    std::size_t due = SIZE_MAX;
    if (options_.paced) {
        const std::chrono::duration<double> since = Steady::now() - reply_->start;
        // due is the total number of reply bytes owed since start, counting those already sent. At
        // 2.5 byte times it is floor(2.5) + 1 = 3.
        due = static_cast<std::size_t>(std::floor(since / kByteTime)) + 1;
    }
    const int unread = line_.unreadByProgram();
    // For example, 200 unread bytes leave room for 56 more. At kMaxUnread unread bytes or more,
    // nothing is sent until the program reads.
    const std::size_t room = unread < kMaxUnread ? static_cast<std::size_t>(kMaxUnread - unread) : 0;

    Bytes chunk;
    bool ended = false;
    // Stops at whichever comes first: the due count, the room, or the end of the stream. An
    // endless reply therefore ends only when it is cut off or abandoned.
    while (reply_->sent.size() + chunk.size() < due && chunk.size() < room) {
        const auto byte = reply_->stream.next();
        if (!byte) {
            ended = true;
            break;
        }
        chunk.push_back(*byte);
    }
    std::size_t done = 0;
    while (done < chunk.size()) {
        const ssize_t n = ::write(line_.master(), chunk.data() + done, chunk.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break; // the terminal is full: those bytes are lost, as on a real line
        done += static_cast<std::size_t>(n);
    }
    // sent records every byte the stream produced, including any the terminal would not take, so
    // the log shows what the board sent.
    reply_->sent.insert(reply_->sent.end(), chunk.begin(), chunk.end());
    // Only bytes the terminal accepted count here, since watchUnread compares this total with what
    // is still unread.
    writtenTotal_ += done;
    // A stream that stops because of cutAfter also ends here as "sent".
    if (ended) endReply("sent");
}

void Simulator::endReply(const char* how) {
    if (!reply_) return;
    logLine(wallNow(), "tx reply address " + std::to_string(reply_->address) + " " + how + ", " +
                           std::to_string(reply_->sent.size()) + " bytes: " + hexText(reply_->sent));
    // An ordinary end goes only to the log; a reply that was cut off or abandoned is also shown on
    // the terminal.
    if (std::string(how) != "sent") show(std::string("reply ") + how);
    reply_.reset();
}

void Simulator::watchUnread() {
    const auto now = Steady::now();
    const auto unread = static_cast<std::size_t>(line_.unreadByProgram());
    // The bytes the program has read so far: with 40 written and 15 still unread, 25 were read.
    // The guard keeps the subtraction from going below zero.
    const std::size_t consumed = writtenTotal_ >= unread ? writtenTotal_ - unread : 0;
    // Progress, or nothing left to read, resets the timer. Only unread bytes that sit with no
    // reading at all for kReaderGone count as abandoned.
    if (unread == 0 || consumed != consumedSeen_) {
        consumedSeen_ = unread == 0 ? writtenTotal_ : consumed;
        consumedChanged_ = now;
        return;
    }
    if (now - consumedChanged_ < kReaderGone) return;
    if (reply_) endReply("abandoned: the program stopped reading");
    // The reply is ended before the unread bytes are dropped, so that sendDueReplyBytes does not
    // keep filling the terminal again.
    line_.dropUnread();
    logLine(wallNow(), "dropped " + std::to_string(unread) + " bytes the program left unread");
    consumedSeen_ = writtenTotal_;
    consumedChanged_ = now;
}

} // namespace boardsim
