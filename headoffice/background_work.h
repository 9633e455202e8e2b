#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "headoffice/document_apply.h"

namespace pelunar {

// Boards being written on a thread of their own, while the thread that made it keeps
// the connection to the broker serviced: a board that takes a minute to answer must
// not cost the office its connection. The thread is always joined, at take() or at
// the latest when this object goes.
class BackgroundWork {
public:
    explicit BackgroundWork(std::function<AppliedDocument()> work);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    bool finished() const { return finished_.load(); }
    // Waits at most `limit` for the work to end, returning as soon as it does: the
    // office's status goes out when its boards are done, not at the next look.
    // Whether it has ended.
    bool waitFinished(std::chrono::milliseconds limit);
    // Waits for the work to end; its result. Once only.
    AppliedDocument take();

private:
    AppliedDocument result_;
    std::atomic<bool> finished_{false};
    std::mutex mutex_;
    std::condition_variable ended_;
    std::thread thread_;
};

} // namespace pelunar
