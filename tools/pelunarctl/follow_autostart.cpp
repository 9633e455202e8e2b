/*
 * Turns following at logon on or off for the working directory's office folder, for follow's
 * --autostart option. followAutostart checks the option's value, the platform and --once. It then
 * hands on to autostartOn, which reads the connection options through the caller's function,
 * checks the follower program and any trust file, and stores the settings. Or it hands on to
 * autostartOff, which removes this folder's entry, or every entry with --all. Each result is a
 * sentence on standard error with status 0; usage mistakes throw UsageError.
 */
#include "follow_autostart.h"

#include <cstdio>
#include <string>

#include "commands.h"
#include "headoffice/follower.h"
#include "headoffice/key_files.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "platform/logon_follow.h"
#include "text/cp1251.h"
#include "text/encoding.h"

namespace pelunarctl {

using namespace pelunar;

namespace {

void say(const std::string& text) {
    // Text in either encoding is turned to UTF-8 for the terminal, and the flush puts each
    // sentence out at once.
    std::fprintf(stderr, "pelunarctl: %s\n", anyTextToUtf8(text).c_str());
    std::fflush(stderr);
}

int autostartOff(const Invocation& inv) {
    // Off needs no connection, so any connection option given with it is refused rather than
    // passed over.
    for (const char* option : {"broker", "office", "prefix", "user", "password-file", "cafile", "trust", "max-skew"})
        if (inv.value(option)) throw UsageError{std::string("--autostart off takes no --") + option};
    if (inv.flag("all")) {
        const auto folders = removeEveryLogonFollow();
        for (const auto& folder : folders) say(folder + ": no longer followed at logon");
        if (folders.empty()) say("no office folder was followed at logon");
        return kExitDone;
    }
    std::string folder;
    // logonFollowName writes the folder's name into folder; the message names the folder whether
    // or not there was an entry to remove.
    logonFollowName({}, folder);
    say(folder + (removeLogonFollow({}) ? ": no longer followed at logon" : ": was not followed at logon"));
    return kExitDone;
}

int autostartOn(const Invocation& inv, const std::function<ConnectionOptions()>& connectionOptions) {
    if (inv.flag("all")) throw UsageError{"--all is for --autostart off"};
    const ConnectionOptions options = connectionOptions();
    const std::string program = logonFollowProgram();
    // Checked before anything is stored, so no logon entry is made for a program that is not
    // there.
    if (!fileExists(program)) throw Error(program + " is missing: install PELUNAR again");
    LogonFollow settings;
    // The function that follow passes has already thrown without --broker, so the value is there;
    // it is stored as given.
    settings.broker = *inv.value("broker");
    settings.office = options.office;
    settings.prefix = options.prefix;
    settings.user = options.user;
    settings.password = options.password;
    settings.cafile = options.cafile;
    // The trust file is checked now, so that a logon never starts a follower that
    // refuses every document for a file it cannot read.
    if (const auto trust = inv.value("trust")) {
        const TrustListLoading loaded = loadTrustList(*trust);
        if (!loaded.keys) throw UsageError{"--trust: " + cp1251::toUtf8(loaded.refusal)};
        settings.trust = *trust;
    }
    if (const auto skew = inv.value("max-skew")) {
        // Only the range is checked here; the text itself is stored, not the parsed number.
        numberOption("max-skew", *skew, 0, kLongestMaxSkewMinutes);
        settings.maxSkew = *skew;
    }
    const std::string name = setLogonFollow(settings, program);
    std::string folder;
    logonFollowName({}, folder);
    say(folder + " follows office " + options.office + " at " + options.broker.name() +
        " from every logon of this user (logon entry \"" + name + "\", log " + folder + "\\follow.log)");
    say("to follow from now on without logging on again: start \"\" \"" + program + "\" \"" + folder + "\"");
    return kExitDone;
}

} // namespace

int followAutostart(const Invocation& inv, const std::function<ConnectionOptions()>& connectionOptions) {
    const auto mode = inv.value("autostart");
    // Reached without --autostart only when follow saw --all alone.
    if (!mode) throw UsageError{"--all is for --autostart off"};
    if (*mode != "on" && *mode != "off") throw UsageError{"--autostart: on or off, not '" + *mode + "'"};
    if (!logonFollowAvailable())
        throw UsageError{"--autostart is for Windows; on Linux the follow service follows the head office "
                         "(pelunar-follow@.service, see the README)"};
    if (inv.flag("once")) throw UsageError{"--once and --autostart do not go together"};
    return *mode == "on" ? autostartOn(inv, connectionOptions) : autostartOff(inv);
}

} // namespace pelunarctl
