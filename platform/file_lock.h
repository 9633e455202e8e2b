#pragma once
#include <memory>
#include <string>

namespace pelunar {

// An exclusive lock on a file, taken at once or not at all, held while the object
// lives and released by the system when the program ends in any way (a crash and a
// kill included), so that a lock is never left behind.
class FileLock {
public:
    enum class State {
        Held,      // this object holds the lock
        InUse,     // another holder has it (another program, or another FileLock here)
        Failed,    // the file could not be made or opened; problem() says why
    };

    // Creates the file when it is not there. Never waits for another holder.
    explicit FileLock(const std::string& path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    State state() const { return state_; }
    // The process number the holder wrote into the file, when it is InUse; 0 when
    // it cannot be told.
    long holder() const { return holder_; }
    const std::string& problem() const { return problem_; }

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    State state_ = State::Failed;
    long holder_ = 0;
    std::string problem_;
};

} // namespace pelunar
