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
          finished_.store(true);
      }) {}

BackgroundWork::~BackgroundWork() {
    if (thread_.joinable()) thread_.join();
}

AppliedDocument BackgroundWork::take() {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
}

} // namespace pelunar
