#pragma once
#include <optional>
#include <string>
#include <vector>

namespace pelunar {

// Following the head office from the user's logon, one office folder at a time: on
// Windows a logon entry starts the follow program with the folder, and the settings it
// needs are kept for that user. On Linux a service does this (pelunar-follow@.service),
// and every function below but logonFollowAvailable throws Error saying so.

// What the follow program needs for one office folder: the options of
// `pelunarctl follow`. The password is in the clear only in memory; stored, it is
// readable by the same user on the same computer alone.
struct LogonFollow {
    std::string folder; // the office folder, a full path
    std::string broker; // mqtt://HOST[:PORT] or mqtts://HOST[:PORT]
    std::string office;
    std::string prefix;
    std::optional<std::string> user;
    std::optional<std::string> password;
    std::optional<std::string> cafile; // a full path
    std::optional<std::string> trust;  // the head office's public keys (follow --trust), a full path
    std::optional<std::string> maxSkew; // follow --max-skew, minutes
};

bool logonFollowAvailable();

// The name of a folder's logon entry and settings: one for every spelling of the same
// folder (relative, other case, trailing separator). The folder's full path comes back
// in `fullPath`.
std::string logonFollowName(const std::string& folder, std::string& fullPath);

// The follow program that a logon entry starts: the one beside this program.
std::string logonFollowProgram();

// Stores `settings` for this user and the entry that starts `program` with the folder
// at every logon, in place of any the folder had. Returns the entry's name.
std::string setLogonFollow(const LogonFollow& settings, const std::string& program);

// The settings stored for `folder`, the password readable again; none when the folder
// has none. Throws Error when they are there but cannot be read.
std::optional<LogonFollow> storedLogonFollow(const std::string& folder);

// Removes the folder's logon entry and settings, and asks a follow program running for
// it to end. False when the folder had neither.
bool removeLogonFollow(const std::string& folder);

// The same for every folder; the folders that had an entry or settings.
std::vector<std::string> removeEveryLogonFollow();

} // namespace pelunar
