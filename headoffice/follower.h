#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "headoffice/document_apply.h"
#include "headoffice/transport.h"
#include "link/status_line.h"
#include "office/journal.h"
#include "office/outcome.h"
#include "platform/backends.h"

namespace pelunar {

// Why following ended. The program that runs the follower maps it to its own exit
// status or log line; the follower itself prints nothing.
enum class FollowEnd {
    Stopped,             // a stop was requested (the board being written was finished)
    Applied,             // --once: the document was applied to every stored board
    AlreadyApplied,      // --once: the document had been applied before
    BoardFailed,         // --once: applied, but a board did not take it
    Refused,             // --once: the document was refused; nothing written
    NoDocument,          // --once: no document came in time
    ConnectionRefused,   // the broker refused the user, password or access
    SubscriptionRefused, // the broker will not send this office its rates
};

// What the follower has to say while it runs, for a terminal, a log or a service.
class FollowReport {
public:
    virtual ~FollowReport() = default;
    // A sentence about the link or a document (UTF-8).
    virtual void say(const std::string& utf8) = 0;
    // A problem the checks found in a document (Windows-1251), one each.
    virtual void problem(const std::string& text) = 0;
    // What became of one board, once per board and document.
    virtual void board(const BoardResult& result) = 0;
};

// Holds stop requests back while it lives: a frame cut in half leaves a board blank,
// and the next document may be hours away. The platform's program supplies it.
class StopHold {
public:
    virtual ~StopHold() = default;
};

// The office side of the follower: where it works and what it works with. The
// programs fill it with the platform's; the tests with fakes.
struct FollowerOffice {
    std::string folder;                            // the office folder; empty: the working directory
    BackendsFactory makeBackends;                  // a platform for every line's thread
    StatusLine* status = nullptr;                  // the exchanges' reports
    std::function<bool()> stopRequested;           // a request to end, from outside
    std::function<std::unique_ptr<StopHold>()> holdStops; // may be empty: nothing to hold
    std::function<std::string()> now;              // the status document's time
    // Waits, returning early on a stop request; the tests' waits return at once.
    std::function<void(std::chrono::milliseconds)> wait;
};

struct FollowSettings {
    std::string ratesTopic;
    std::string statusTopic;
    std::string brokerName;                        // for the messages
    bool once = false;
    std::chrono::milliseconds onceWait = std::chrono::seconds(10);
    std::chrono::milliseconds ackWait = std::chrono::seconds(10);
    int longestBackOffSeconds = 30;
};

// Takes every rates document that arrives on the transport's subscription and applies
// the ones newer than the last applied, reporting each as a status document; reconnects
// with a growing wait when the broker goes away. Returns when a stop is requested, the
// broker refuses the office, or (once) after the first document or the wait for it.
FollowEnd followHeadOffice(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
                           Journal& journal, FollowReport& report);

// One document, as the follower handles it: read, compared with the last applied,
// applied, remembered, and its status published. Exposed for the tests.
FollowEnd handleRatesDocument(const std::string& payload, HeadOfficeTransport& transport,
                              const FollowSettings& settings, FollowerOffice& office, Journal& journal,
                              FollowReport& report);

} // namespace pelunar
