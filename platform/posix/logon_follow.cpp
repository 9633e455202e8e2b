/*
 * Reports following at logon as unavailable on this platform; every other entry point throws an
 * Error that points to the follow service instead.
 */
#include "platform/logon_follow.h"

#include "platform/error.h"

namespace pelunar {

namespace {
[[noreturn]] void notHere() {
    throw Error("following at logon is for Windows; on Linux the follow service does it "
                "(pelunar-follow@.service, see the README)");
}
} // namespace

// Returns false, so callers can avoid the throwing functions below.
bool logonFollowAvailable() { return false; }
std::string logonFollowName(const std::string&, std::string&) { notHere(); }
std::string logonFollowProgram() { notHere(); }
std::string setLogonFollow(const LogonFollow&, const std::string&) { notHere(); }
std::optional<LogonFollow> storedLogonFollow(const std::string&) { notHere(); }
bool removeLogonFollow(const std::string&) { notHere(); }
std::vector<std::string> removeEveryLogonFollow() { notHere(); }

} // namespace pelunar
