// pelunar-follow.exe FOLDER: follows the head office for one office folder, with no
// console, in the user's own session (the board settings are the user's). Started at
// logon by the entry that `pelunarctl follow --autostart on` makes in that folder; the
// settings it made there are read back here. What it does goes to follow.log in the
// folder. It ends at log-off or shutdown, after the board being written, or when asked
// to close (`pelunarctl follow --autostart off`).
//
// Exit status as `pelunarctl follow`: 0 stopped on request; 2 no settings for the
// folder, settings that do not hold, or a broker that refused the office.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "headoffice/follow_log.h"
#include "headoffice/follow_setup.h"
#include "headoffice/follower.h"
#include "headoffice/connection_options.h"
#include "headoffice/mqtt/follow_at_broker.h"
#include "pelunar_version.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/follow_session.h"
#include "platform/logon_follow.h"
#include "text/cp1251.h"
#include "text/decimal_text.h"
#include "text/encoding.h"

namespace {

using namespace pelunar;

constexpr int kExitRefused = 2; // as followExitStatus says it

// The connection's options from the stored settings; none, said in the log, when they do
// not hold.
std::optional<ConnectionOptions> connectionOf(const LogonFollow& stored, FollowLog& log) {
    ConnectionOptions options;
    const auto broker = parseBrokerUrl(stored.broker);
    if (!broker.value) {
        log.say("the stored broker does not hold: " + broker.problem);
        return std::nullopt;
    }
    options.broker = *broker.value;
    if (!isTopicLevel(stored.office) || !isTopicLevel(stored.prefix)) {
        log.say("the stored office '" + stored.office + "' or prefix '" + stored.prefix +
                "' cannot be a level of an MQTT topic");
        return std::nullopt;
    }
    options.office = stored.office;
    options.prefix = stored.prefix;
    options.user = stored.user;
    options.password = stored.password;
    options.cafile = stored.cafile;
    return options;
}

int follow(const std::string& folderArgument) {
    std::string folder;
    std::string name;
    try {
        name = logonFollowName(folderArgument, folder);
    } catch (const Error&) {
        return kExitRefused; // no folder, no log to say it in
    }
    FollowLog log(folder + (folder.ends_with('\\') ? "" : "\\") + kFollowLogFile);
    std::optional<LogonFollow> stored;
    try {
        stored = storedLogonFollow(folder);
    } catch (const Error& e) {
        log.say(anyTextToUtf8(e.what()));
        return kExitRefused;
    }
    if (!stored) {
        log.say("nothing to follow: this folder was not set up (pelunarctl follow --autostart on, run in it)");
        return kExitRefused;
    }
    const auto options = connectionOf(*stored, log);
    if (!options) return kExitRefused;

    FollowSession session(name);
    if (!session.first()) {
        log.say("this folder is followed already by a running pelunar-follow; this one ends");
        return kExitRefused;
    }
    if (!session.hearsSessionEnd()) log.say("no window to hear the session's end: this follower ends only with it");
    log.say(std::string("pelunar-follow ") + kVersion + " following " + options->office + " for " + folder);
    // Relative names in the lists, as for the window, are the office folder's.
    if (!enterFolder(folder)) {
        log.say("cannot work in " + folder);
        return kExitRefused;
    }

    FollowSetup setup(*options, folder);
    if (stored->maxSkew) {
        const auto minutes = parseInt32(*stored->maxSkew);
        if (!minutes || *minutes < 0 || *minutes > kLongestMaxSkewMinutes) {
            log.say("the stored --max-skew '" + *stored->maxSkew + "' is no number of minutes");
            return kExitRefused;
        }
        setup.maxSkew(std::chrono::minutes(*minutes));
    }
    // Without its trust file the follower would take any document: it does not start.
    if (stored->trust) {
        if (const auto refusal = setup.trust(*stored->trust)) {
            log.say("the head office's keys cannot be used: " + cp1251::toUtf8(*refusal));
            return kExitRefused;
        }
    }
    FollowerOffice& office = setup.office();
    office.status = &log;
    office.stopRequested = [&session] { return session.stopRequested(); };
    office.wait = [&session](std::chrono::milliseconds wait) { session.wait(wait); };
    std::string problem;
    const auto end = followAtBroker(setup, log, problem);
    if (!end) {
        log.say(anyTextToUtf8(problem));
        return kExitRefused;
    }
    const int status = followExitStatus(*end);
    if (*end != FollowEnd::Stopped)
        log.say("following ended (status " + std::to_string(status) + ")");
    else
        log.say(session.sessionEnds() ? "following ended: the session ends" : "following ended: asked to close");
    session.finished();
    return status;
}

} // namespace

// A program without a console (the linker's Windows subsystem); mingw's start-up code
// calls main with the arguments in the system's code page.
int main(int argc, char** argv) {
    // One argument: the office folder.
    if (argc != 2) return kExitRefused;
    try {
        return follow(argv[1]);
    } catch (const std::exception&) {
        return kExitRefused;
    }
}
