// pelunarctl stopped by a signal in the middle of an exchange: it ends the exchange,
// releases the port for the next run and reports the signal in its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "end_to_end.h"
#include "platform/posix/unique_fd.h"

namespace pelunar::e2e {
namespace {

using posix::UniqueFd;

// A board's line played by the test: a pseudo-terminal whose master answers a read
// request with a reply that never ends, so only the signal can end the exchange.
class EndlessBoard {
public:
    EndlessBoard() {
        master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK));
        if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) return;
        char name[128] = {};
        if (::ptsname_r(master_.get(), name, sizeof name) != 0) return;
        path_ = name;
        // Opened before the program takes the line, to look at its exclusive mark.
        observer_.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK));
    }
    ~EndlessBoard() { stop(); }
    EndlessBoard(const EndlessBoard&) = delete;
    EndlessBoard& operator=(const EndlessBoard&) = delete;

    bool ok() const { return master_ && observer_; }
    const std::string& path() const { return path_; }

    // Waits for the program's request, then babbles the reply's header and digits
    // until stopped. False when no request came.
    bool answerForever() {
        pollfd entry{master_.get(), POLLIN, 0};
        if (::poll(&entry, 1, 10'000) <= 0) return false;
        babbler_ = std::thread([this] {
            const unsigned char header[] = {0x10, 0x81};
            (void)!::write(master_.get(), header, sizeof header);
            while (!stopping_) {
                char drained[256];
                while (::read(master_.get(), drained, sizeof drained) > 0) {}
                (void)!::write(master_.get(), "1234567890", 10);
                ::usleep(20'000);
            }
        });
        return true;
    }
    void stop() {
        stopping_ = true;
        if (babbler_.joinable()) babbler_.join();
    }

    bool markedExclusive() const {
        int exclusive = 0;
        return ::ioctl(observer_.get(), TIOCGEXCL, &exclusive) == 0 && exclusive != 0;
    }

private:
    UniqueFd master_;
    UniqueFd observer_;
    std::string path_;
    std::thread babbler_;
    std::atomic<bool> stopping_{false};
};

struct Stop {
    const char* name;
    int signal;
    int status;

    friend void PrintTo(const Stop& s, std::ostream* os) { *os << s.name; }
};

class StoppedBySignal : public EndToEnd, public ::testing::WithParamInterface<Stop> {};

TEST_P(StoppedBySignal, InTheMiddleOfAReadReleasesThePort) {
    EndlessBoard board;
    ASSERT_TRUE(board.ok()) << "no pseudo-terminal available";
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", board.path()}).status, 0);
    officeFiles({"USD", "EUR"}, {"27.50", "28.10", "36.00", "36.90"});

    auto reading = startCtl({"read", "--save", "back.txt"});
    ASSERT_TRUE(board.answerForever()) << "pelunarctl sent no read request";
    reading->signal(GetParam().signal);
    // Without the signal the reply would run into its 30 s bound; a hang guard only.
    const auto r = reading->finish(std::chrono::seconds(20));
    board.stop();

    EXPECT_EQ(r.status, GetParam().status) << r.err;
    EXPECT_FALSE(board.markedExclusive()) << "the port was left marked exclusive";
    // A cut reply is no rates file.
    EXPECT_FALSE(fileExists(folder.file("back.txt")));

    const auto next = ctl({"check"});
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_FALSE(board.markedExclusive());
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedBySignal,
                         ::testing::Values(Stop{"interrupt", SIGINT, 130}, Stop{"terminate", SIGTERM, 143},
                                           Stop{"hang_up", SIGHUP, 129}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelunar::e2e
