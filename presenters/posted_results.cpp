#include "presenters/posted_results.h"

#include <utility>

namespace pelunar {

void PostedResults::post(std::function<void()> result) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        waiting_.push_back(std::move(result));
    }
    if (wake_) wake_();
}

void PostedResults::deliver() {
    for (;;) {
        std::vector<std::function<void()>> taken;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            taken.swap(waiting_);
        }
        if (taken.empty()) return;
        // Run outside the lock: a result may post another, or show a modal box.
        for (auto& result : taken) result();
    }
}

} // namespace pelunar
