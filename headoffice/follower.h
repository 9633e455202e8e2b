#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "headoffice/document_apply.h"
#include "headoffice/key_files.h"
#include "headoffice/transport.h"
#include "link/status_line.h"
#include "office/journal.h"
#include "office/office_lock.h"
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
    Untrusted,           // the broker's TLS certificate failed verification
    FolderInUse,         // another follower works in this office folder
    Held,                // --once: the document takes effect later; it is held until then
};

// The exit status of a program that followed until `end`, the same for pelunarctl
// and the logon program: 0 stopped or applied, 1 a board did not take the document,
// 2 the document or the office was refused.
constexpr int followExitStatus(FollowEnd end) {
    switch (end) {
    case FollowEnd::Stopped:
    case FollowEnd::Applied:
    case FollowEnd::AlreadyApplied:
    case FollowEnd::Held: return 0;
    case FollowEnd::BoardFailed: return 1;
    case FollowEnd::Refused:
    case FollowEnd::NoDocument:
    case FollowEnd::ConnectionRefused:
    case FollowEnd::SubscriptionRefused:
    case FollowEnd::Untrusted:
    case FollowEnd::FolderInUse: return 2;
    }
    return 2;
}

// Where a follower keeps the lock that makes it the only one of its office folder.
inline constexpr const char* kFollowLockFile = ".pelunar-follow.lock";

// What the follower has to say while it runs, for a terminal, a log or a service.
class FollowReport {
public:
    virtual ~FollowReport() = default;
    // A sentence about the connection or a document (UTF-8).
    virtual void say(const std::string& utf8) = 0;
    // A problem the checks found in a document (Windows-1251), one each.
    virtual void problem(const std::string& text) = 0;
    // What became of one board, once per board and document or retry.
    virtual void board(const BoardResult& result) = 0;
};

// Holds stop requests back while it lives: a frame cut in half leaves a board blank,
// and the next document may be hours away. The platform's program supplies it. Made
// and ended on the follower's thread, which starts the boards' threads meanwhile.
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
    // The office's clock, in milliseconds since 1970-01-01 UTC: a document issued
    // further ahead of it than the skew allows is refused. Empty: the system's.
    std::function<std::int64_t()> clock;
    // A steady count of time, for the waits and the boards' retries. Empty: the
    // system's steady clock.
    std::function<std::chrono::milliseconds()> elapsed;
};

// The most a document may be dated ahead of the office's clock, as an option may set
// it: a week. A head office clock further off than that is no clock to follow.
inline constexpr int kLongestMaxSkewMinutes = 7 * 24 * 60;

struct FollowSettings {
    // This office's ID: a document naming another office is refused.
    std::string office;
    std::string ratesTopic;
    std::string statusTopic;
    std::string brokerName;                        // for the messages
    std::string clientId;                          // for the messages about a take-over
    bool once = false;
    std::chrono::milliseconds onceWait = std::chrono::seconds(10);
    std::chrono::milliseconds ackWait = std::chrono::seconds(10);
    int longestBackOffSeconds = 30;
    // How far ahead of the office's clock a document may be issued.
    std::chrono::minutes maxSkew{5};
    // The waits before boards that did not take a document are tried again: the
    // first, doubled each round up to the longest.
    std::chrono::seconds firstRetry{5};
    std::chrono::seconds longestRetry{300};
    // How long a document or a retry waits for the office's boards while another
    // program (the window, pelunarctl) has them; then it is tried again later.
    std::chrono::milliseconds boardsPatience = kOfficeLockPatience;
    // The head office's keys: only documents one of them signed, for this office and
    // with an end that has not come, are applied; the file is read again before each
    // document. None: plain documents are taken, and signed ones unwrapped without a
    // check.
    TrustFile* trust = nullptr;
};

// Takes the rates documents that arrive on the transport's subscription and applies
// the newest of those waiting, when it is newer than the last applied, meant for this
// office, not expired and not dated ahead of the office's clock (document_admission.h);
// reports each as a status document, which keeps telling the last document applied
// beside the last one refused; writes the boards that did not take it again, and a
// document the office's files could not take, waiting longer each round, until they do
// or a newer one comes or it expires; reconnects with a growing wait when the broker
// goes away. The boards are written on a thread of their own while the connection is
// serviced, and their status goes out as soon as they are done. Returns when a stop is
// requested, the broker refuses the office or its certificate fails, another follower
// has the office folder, or (once) after the first document or the wait.
FollowEnd followHeadOffice(HeadOfficeTransport& transport, const FollowSettings& settings, FollowerOffice& office,
                           Journal& journal, FollowReport& report);

} // namespace pelunar
