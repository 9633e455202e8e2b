#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/file_lock.h"

namespace pelunar {

// The lock every program that talks to the office's boards holds, from reading the
// office's lists to the last board's exchange: the window, pelunarctl and the head
// office's follower take turns, so no board is written from rates another writer has
// since replaced, and no read-back interleaves another program's write.
inline constexpr const char* kOfficeLockFile = ".pelunar-office.lock";
// How long a program waits for another one to finish with the boards before it gives up.
inline constexpr std::chrono::minutes kOfficeLockPatience{2};
// How often the lock is tried again meanwhile.
inline constexpr std::chrono::milliseconds kOfficeLockRetry{250};

// How a program waits for the lock. Empty members take the system's: a sleep, the
// steady clock, no stop.
struct OfficeLockWait {
    // Told once, when another program holds the boards and the wait begins.
    std::function<void()> waiting;
    // Waits a moment before the next try (a window keeps drawing itself meanwhile).
    std::function<void(std::chrono::milliseconds)> pause;
    std::function<std::chrono::milliseconds()> elapsed;
    // A stop request ends the wait at once.
    std::function<bool()> stopRequested;
    std::chrono::milliseconds patience = kOfficeLockPatience;
};

class OfficeLock {
public:
    enum class State {
        Held,        // this program has the boards
        Busy,        // another program kept them for the whole patience
        Stopped,     // a stop request ended the wait
        Unavailable, // the lock file could not be made or opened: problem() says why
        Released,    // held, and let go
    };

    // Takes the lock of the office folder `folder` (empty: the working directory),
    // waiting as `wait` says while another program holds it.
    static OfficeLock take(const std::string& folder, const OfficeLockWait& wait = {});

    OfficeLock() = default;
    OfficeLock(OfficeLock&&) noexcept = default;
    OfficeLock& operator=(OfficeLock&&) noexcept = default;

    State state() const { return state_; }
    bool held() const { return state_ == State::Held; }
    // The system's words when Unavailable.
    const std::string& problem() const { return problem_; }
    // Lets the boards go before the object ends.
    void release();

private:
    std::unique_ptr<FileLock> lock_;
    State state_ = State::Released;
    std::string problem_;
};

// What a command that could not have the boards says instead (Windows-1251): nothing
// was done. Empty while the lock is held.
std::string officeLockRefusal(const OfficeLock& lock);

} // namespace pelunar
