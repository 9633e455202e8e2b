#include "headoffice/background_work.h"

#include <exception>

namespace pelunar {

BackgroundWork::BackgroundWork(std::function<AppliedDocument()> work)
    : thread_([this, work = std::move(work)] {
          try {
              result_ = work();
          } catch (const std::exception& e) {
              // The office's own failures come back as results; anything else (memory)
              // still ends the work as a refusal rather than the program.
              result_.status.refused = true;
              result_.status.problems = {e.what()};
          }
          {
              const std::lock_guard lock(mutex_);
              finished_.store(true);
          }
          ended_.notify_all();
      }) {}

bool BackgroundWork::waitFinished(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return finished_.load(); });
}

BackgroundWork::~BackgroundWork() {
    if (thread_.joinable()) thread_.join();
}

AppliedDocument BackgroundWork::take() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
}

} // namespace pelunar
