#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "headoffice/connection_options.h"
#include "headoffice/transport.h"

namespace pelunar {

// How a command of the head office's side ended; the program maps it to its exit status.
enum class HeadOfficeEnd {
    Done,       // every office acknowledged, or every office is well
    Incomplete, // the broker could not be reached, or not every office was acknowledged or is well
    Refused,    // what was asked cannot be done: rates no office takes, a connection the broker refused
};

// The exit status of pelunarctl publish and offices: 0 done, 1 not every office, 2 refused.
constexpr int headOfficeExitStatus(HeadOfficeEnd end) {
    switch (end) {
    case HeadOfficeEnd::Done: return 0;
    case HeadOfficeEnd::Incomplete: return 1;
    case HeadOfficeEnd::Refused: return 2;
    }
    return 2;
}

// What the head office's commands have to say while they run (UTF-8 sentences).
class HeadOfficeReport {
public:
    virtual ~HeadOfficeReport() = default;
    virtual void say(const std::string& utf8) = 0;
};

// Connects and waits at most `limit` for the broker's answer; none when online, else how the command
// ends, said with the broker's name: a refusal (user, password, certificate) or a
// broker that cannot be reached.
std::optional<HeadOfficeEnd> connectOrSay(HeadOfficeTransport& transport, const ConnectionOptions& options,
                                          std::chrono::milliseconds limit, HeadOfficeReport& report);

} // namespace pelunar
