#pragma once
#include <atomic>
#include <functional>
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
    // Waits for the work to end; its result. Once only.
    AppliedDocument take();

private:
    AppliedDocument result_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace pelunar
