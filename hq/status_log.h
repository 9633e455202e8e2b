#pragma once
// Each office's state as it told it last, and every change of it: the history the
// record keeps, not only the last word. The broker's retained messages may be gone
// (a cluster, a restart without persistence); the record is what the service knows.
#include <optional>
#include <string>
#include <vector>

#include "hq/database.h"
#include "hq/office_status.h"
#include "hq/times.h"

namespace pelunar::hq {

struct OfficeState {
    std::string office;
    std::optional<bool> online;      // none: the office never said
    std::optional<Millis> onlineSince; // when it last went online or offline
    std::optional<Millis> lastSeen;  // when it last said anything
    std::optional<OfficeStatus> status;
    std::optional<Millis> statusTime; // when that status came
};

enum class ChangeKind { Online, Offline, Status };
// "online", "offline", "status".
const char* changeKindName(ChangeKind kind);

struct StatusChange {
    std::int64_t id = 0;
    std::string office;
    Millis time = 0;
    ChangeKind kind = ChangeKind::Status;
    std::optional<OfficeStatus> status; // for a Status change
};

class StatusLog {
public:
    explicit StatusLog(Database& db) : db_(db) {}

    // A status that came from an office: recorded with its time when it differs from
    // the last one (a retained status handed over again after a reconnection is the
    // same, and no change). The change, or none.
    std::optional<StatusChange> noteStatus(const std::string& office, const OfficeStatus& status, Millis now);
    std::optional<StatusChange> noteOnline(const std::string& office, bool online, Millis now);

    std::vector<OfficeState> states();
    std::optional<OfficeState> state(const std::string& office);
    // The changes of one office from `since` on, oldest first, at most `limit`.
    std::vector<StatusChange> history(const std::string& office, Millis since, int limit);

private:
    Database& db_;
};

} // namespace pelunar::hq
