/*
 * Takes the office's file lock in a retry loop that makes a fresh FileLock each round and stops
 * when it is held, when it cannot be made, when a stop is requested, or when the patience has run
 * out; the returned OfficeLock records which of these ended the wait. A second function turns a
 * lock that is not held into the sentence a command shows instead, and release lets a held lock go
 * while the object lives on.
 */
#include "office/office_lock.h"

#include <thread>

#include "files/office_paths.h"
#include "office/texts.h"
#include "text/encoding.h"

namespace pelunar {

namespace {

std::chrono::milliseconds steadyNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

} // namespace

OfficeLock OfficeLock::take(const std::string& folder, const OfficeLockWait& wait) {
    const std::string path = officeFilePath(folder, kOfficeLockFile);
    // Empty hooks fall back to the steady clock and a real sleep, so tests can drive time without
    // waiting.
    const auto elapsed = wait.elapsed ? wait.elapsed : steadyNow;
    const auto pause = wait.pause ? wait.pause : [](std::chrono::milliseconds ms) { std::this_thread::sleep_for(ms); };
    const auto start = elapsed();
    bool told = false;
    OfficeLock lock;
    for (;;) {
        auto file = std::make_unique<FileLock>(path);
        if (file->state() == FileLock::State::Held) {
            lock.lock_ = std::move(file);
            lock.state_ = State::Held;
            return lock;
        }
        if (file->state() == FileLock::State::Failed) {
            lock.problem_ = file->problem();
            lock.state_ = State::Unavailable;
            return lock;
        }
        // A stop is looked at only after a try, so a lock that is free at the first try is taken
        // even when a stop is already requested.
        if (wait.stopRequested && wait.stopRequested()) {
            lock.state_ = State::Stopped;
            return lock;
        }
        const auto waited = elapsed() - start;
        if (waited >= wait.patience) {
            lock.state_ = State::Busy;
            return lock;
        }
        if (!told) {
            told = true;
            if (wait.waiting) wait.waiting();
        }
        // The pause is never longer than the patience left: with 2 min patience and 119 900 ms
        // waited, it sleeps 100 ms, tries once more, then returns Busy.
        pause(std::min(kOfficeLockRetry, wait.patience - waited));
    }
}

std::string officeLockRefusal(const OfficeLock& lock) {
    switch (lock.state()) {
    case OfficeLock::State::Held: return {};
    case OfficeLock::State::Busy: return std::string(texts::kBoardsBusyGaveUp);
    case OfficeLock::State::Stopped: return std::string(texts::kBoardsWaitStopped);
    case OfficeLock::State::Unavailable:
    case OfficeLock::State::Released: break;
    }
    return std::string("Замок табло "_cp1251) + kOfficeLockFile + std::string(" не открыть: "_cp1251) +
           anyTextToCp1251(lock.problem()) + std::string(". Ничего не сделано."_cp1251);
}

// Only Held becomes Released, so Busy, Stopped and Unavailable keep saying why the boards were not
// had.
void OfficeLock::release() {
    lock_.reset();
    if (state_ == State::Held) state_ = State::Released;
}

} // namespace pelunar
