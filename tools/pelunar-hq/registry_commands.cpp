// pelunar-hq user ... and office ...: the registry of users and offices, kept in the
// same record the service reads (it may be running meanwhile).
#include <cstdio>
#include <memory>
#include <string>

#include "commands.h"
#include "hq/audit.h"
#include "hq/registry.h"
#include "hq/schema.h"
#include "hq/users.h"
#include "platform/secret_input.h"
#include "text/cp1251.h"

namespace pelunar_hq {

using namespace pelunar;

namespace {

// Who did it, in the audit log: the command line, not a session.
constexpr const char* kFromCommandLine = "command line";

// Messages go to standard error, so the listings printed to standard output stay free of them; the
// flush makes each one appear at once.
void said(const std::string& utf8) {
    std::fprintf(stderr, "pelunar-hq: %s\n", utf8.c_str());
    std::fflush(stderr);
}

// The hq problem texts passed through here are converted from CP1251 to UTF-8 before they are
// printed or thrown.
std::string russian(const std::string& cp1251Text) { return cp1251::toUtf8(cp1251Text); }

// The record, its layout brought up to date.
std::unique_ptr<hq::Database> openRecord(const Invocation& inv) {
    // Every command migrates the record before using it, so it always works on the current layout.
    // The caller must keep the returned pointer alive for as long as it uses the Database.
    auto db = std::make_unique<hq::Database>(databasePath(inv));
    hq::migrate(*db);
    return db;
}

void audit(hq::Database& db, const std::string& action, const std::string& detail) {
    // Each entry gets the current time, no session (nullopt) and kFromCommandLine as who did it.
    hq::AuditLog(db).append(hq::systemMillis(), std::nullopt, kFromCommandLine, action, detail);
}

// The new password from standard input: typed twice on a terminal, one line from a pipe.
std::string newPassword() {
    // With no line at all this is a usage error. On a terminal the password is asked twice and
    // must match; from a pipe one line is enough, so scripts can supply it. The policy check runs
    // only after the match.
    const auto first = readSecretLine("Password: ");
    if (!first) throw UsageError{"no password on standard input"};
    if (standardInputIsTerminal()) {
        const auto again = readSecretLine("Again: ");
        if (!again || *again != *first) throw UsageError{"the two passwords differ"};
    }
    if (const auto problem = hq::passwordProblem(*first); !problem.empty()) throw UsageError{russian(problem)};
    return *first;
}

// Done gives 0 and prints nothing; every other outcome prints why and gives 1. Because kExitDone
// is 0, callers write "if (const int status = userChange(...)) return status;" to stop only on a
// refusal.
int userChange(hq::UserChange change, const std::string& name) {
    switch (change) {
    case hq::UserChange::Done: return kExitDone;
    case hq::UserChange::NoSuchUser: said("no user " + name); break;
    case hq::UserChange::Exists: said("there is a user " + name + " already"); break;
    case hq::UserChange::LastAdmin: said(name + " is the last admin: nobody would be left to manage the service"); break;
    }
    return kExitRefused;
}

} // namespace

// A relative default, so it depends on the working folder the command is run from.
std::string databasePath(const Invocation& inv) { return inv.value("db").value_or("pelunar-hq.db"); }

int userCommand(const Invocation& inv) {
    // The second word picks the subcommand; list takes no argument, and every other subcommand
    // reads the user name as its first positional argument.
    const std::string what = inv.command->words[1];
    if (what == "list") {
        const auto record = openRecord(inv);
    hq::Database& db = *record;
        for (const auto& u : hq::Users(db).list())
            std::printf("%s  %s  %s\n", u.name.c_str(), hq::roleName(u.role), hq::isoTime(u.created).c_str());
        return kExitDone;
    }
    const std::string& name = inv.arguments.at(0);
    // The role and the name are checked before the record is opened, so these usage mistakes touch
    // no file. The record is opened before the password is asked, so a record that cannot be
    // opened fails before anything is typed.
    if (what == "add") {
        const auto roleText = inv.value("role");
        if (!roleText) throw UsageError{"user add: --role viewer|publisher|admin is needed"};
        const auto role = hq::roleNamed(*roleText);
        if (!role) throw UsageError{"--role: viewer, publisher or admin"};
        if (const auto problem = hq::userNameProblem(name); !problem.empty()) throw UsageError{russian(problem)};
        const auto record = openRecord(inv);
    hq::Database& db = *record;
        const std::string password = newPassword();
        // A name that is already taken gives Exists, status 1, and nothing is audited.
        if (const int status = userChange(hq::Users(db).add(name, *role, password, hq::systemMillis()), name)) return status;
        audit(db, "user-add", name + " (" + *roleText + ")");
        said("user " + name + " added (" + *roleText + ")");
        return kExitDone;
    }
    const auto record = openRecord(inv);
    hq::Database& db = *record;
    hq::Users users(db);
    if (what == "remove") {
        // Removal can be refused with NoSuchUser or LastAdmin; the audit entry and the message
        // follow only Done.
        if (const int status = userChange(users.remove(name), name)) return status;
        audit(db, "user-remove", name);
        said("user " + name + " removed");
        return kExitDone;
    }
    // Every remaining subcommand sets the password. The user must exist before the password is
    // asked, and the result of setPassword is still checked, because the running service may
    // change the record in between.
    if (!users.find(name)) return userChange(hq::UserChange::NoSuchUser, name);
    const std::string password = newPassword();
    if (const int status = userChange(users.setPassword(name, password), name)) return status;
    audit(db, "user-password", name);
    said("the password of " + name + " is set; the user's sessions have ended");
    return kExitDone;
}

// The record is opened for every office subcommand, list included.
int officeCommand(const Invocation& inv) {
    const std::string what = inv.command->words[1];
    const auto record = openRecord(inv);
    hq::Database& db = *record;
    hq::Registry registry(db);
    if (what == "list") {
        for (const auto& o : registry.list(true)) {
            std::string groups;
            // Groups are joined with commas, so {"a", "b"} prints as "a,b". No groups, like no
            // name, prints as "-", and rows whose registered flag is false end with
            // "unregistered".
            for (const auto& g : o.groups) groups += (groups.empty() ? "" : ",") + g;
            std::printf("%s  %s  %s%s\n", o.id.c_str(), o.name.empty() ? "-" : o.name.c_str(),
                        groups.empty() ? "-" : groups.c_str(), o.registered ? "" : "  unregistered");
        }
        return kExitDone;
    }
    const std::string& id = inv.arguments.at(0);
    // The id is checked for remove too, so a malformed id is a usage mistake (status 2) rather
    // than an unknown office (status 1).
    if (const auto problem = hq::officeIdProblem(id); !problem.empty()) throw UsageError{russian(problem)};
    if (what == "remove") {
        if (registry.remove(id) == hq::OfficeChange::NoSuchOffice) {
            said("no office " + id + " in the registry");
            return kExitRefused;
        }
        audit(db, "office-remove", id);
        said("office " + id + " removed from the registry");
        return kExitDone;
    }
    // --name is optional; officeNameProblem decides whether the empty text it gets in that case is
    // acceptable.
    const std::string name = inv.value("name").value_or("");
    if (const auto problem = hq::officeNameProblem(name); !problem.empty()) throw UsageError{russian(problem)};
    const std::vector<std::string> groups = inv.values("group");
    // The number of groups is checked first, then each group's own text, and all of this happens
    // before the registry is changed.
    if (groups.size() > hq::kMaxGroups) throw UsageError{"--group: at most 16 groups an office"};
    for (const auto& g : groups)
        if (const auto problem = hq::groupProblem(g); !problem.empty()) throw UsageError{russian(problem)};
    // An id that is already registered is refused with status 1 and leaves no audit entry.
    if (registry.add(id, name, groups, hq::systemMillis()) == hq::OfficeChange::Exists) {
        said("office " + id + " is registered already");
        return kExitRefused;
    }
    // The detail is the id, followed by the name in double quotes when a name was given.
    audit(db, "office-add", id + (name.empty() ? "" : " \"" + name + "\""));
    said("office " + id + " registered");
    return kExitDone;
}

} // namespace pelunar_hq
