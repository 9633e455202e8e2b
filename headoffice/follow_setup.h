#pragma once
#include <chrono>
#include <optional>
#include <string>

#include "headoffice/follower.h"
#include "headoffice/key_files.h"
#include "headoffice/connection_options.h"
#include "headoffice/transport.h"
#include "office/journal.h"

namespace pelunar {

// Everything a program sets up before it follows an office, in one place: pelunarctl
// follow, the Windows logon program and a service differ only in where their options
// come from, how they report and how they are asked to stop. The topics, the client
// id, the skew, the head office's keys, the platform's boards, the office's clock and
// its journal are the same for all of them.
class FollowSetup {
public:
    // The office of `options` followed for `folder` (empty: the working directory),
    // with the platform's boards and clocks; the program adds its report, stop and wait.
    FollowSetup(const ConnectionOptions& options, const std::string& folder);
    FollowSetup(const FollowSetup&) = delete;
    FollowSetup& operator=(const FollowSetup&) = delete;

    // Take the retained document and end (or time out).
    void once() { settings_.once = true; }
    // How far ahead of the office's clock a document may be issued.
    void maxSkew(std::chrono::minutes skew) { settings_.maxSkew = skew; }
    // Only documents one of the keys of `file` signed are applied, the file read again
    // before each one. Why not (Windows-1251), when it holds no key that can be used now:
    // a follower started on it would refuse every document, so none is started.
    std::optional<std::string> trust(const std::string& file);

    const ConnectionOptions& options() const { return options_; }
    // Clean sessions under a name of the office's own: a second follower of the same
    // office at the broker takes the connection over, which the follower tells.
    const std::string& clientId() const { return settings_.clientId; }
    const FollowSettings& settings() const { return settings_; }
    // The office side, for the program to fill in its report, stop and wait (and for
    // the tests to put fakes in).
    FollowerOffice& office() { return office_; }
    Journal& journal() { return journal_; }

    // Follows over `transport` until a stop, a refusal or, once, the first document.
    FollowEnd run(HeadOfficeTransport& transport, FollowReport& report);

private:
    ConnectionOptions options_;
    FollowSettings settings_;
    std::optional<TrustFile> trust_;
    FollowerOffice office_;
    Journal journal_;
};

} // namespace pelunar
