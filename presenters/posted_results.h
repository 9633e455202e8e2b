#pragma once
#include <functional>
#include <mutex>
#include <vector>

namespace pelunar {

// What a worker thread hands to the window's thread: the closures wait here, in the
// order they came, and the window is only woken to come and take them. A wake-up
// carries nothing, so one that the window system drops loses nothing: the next look
// (the next wake-up, or the window's own timer) delivers what waits.
class PostedResults {
public:
    // `wake` is called on the posting thread after each post; it asks the window's
    // thread to call deliver() soon, and may fail.
    explicit PostedResults(std::function<void()> wake) : wake_(std::move(wake)) {}
    PostedResults(const PostedResults&) = delete;
    PostedResults& operator=(const PostedResults&) = delete;

    // From any thread.
    void post(std::function<void()> result);
    // On the window's thread: runs what waits, oldest first, including what those
    // post meanwhile.
    void deliver();

private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::vector<std::function<void()>> waiting_;
};

} // namespace pelunar
