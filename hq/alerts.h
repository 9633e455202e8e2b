#pragma once
// What needs someone's attention at an office, each an alert with its start and end
// in the record: off-line too long, behind too long, boards failed or only some
// written, a document refused, the rates on its boards past their expiry.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "hq/database.h"
#include "hq/publications.h"
#include "hq/status_log.h"
#include "hq/times.h"

namespace pelunar::hq {

enum class AlertKind { Offline, Behind, Boards, Refused, Expired };
// "offline", "behind", "boards", "refused", "expired".
const char* alertKindName(AlertKind kind);

struct AlertSettings {
    Millis offlineAfter = 15 * 60'000;
    Millis behindAfter = 10 * 60'000;
};

// One condition that holds now, with what it is about (UTF-8).
struct AlertCondition {
    AlertKind kind = AlertKind::Offline;
    std::string detail;
};

// What holds at one office now. `current`: the document the record says it should
// have; `appliedExpires`: when the document it applied expires, when known.
std::vector<AlertCondition> alertConditions(const std::optional<OfficeState>& state, const StoredDocument* current,
                                            std::optional<Millis> appliedExpires, const AlertSettings& settings,
                                            Millis now);

struct Alert {
    std::int64_t id = 0;
    std::string office;
    AlertKind kind = AlertKind::Offline;
    std::string detail;
    Millis started = 0;
    std::optional<Millis> ended;
};

class Alerts {
public:
    explicit Alerts(Database& db) : db_(db) {}

    // Opens an alert for each condition not open yet, ends each open one whose
    // condition no longer holds; the alerts opened and ended.
    std::vector<Alert> update(const std::string& office, const std::vector<AlertCondition>& holding, Millis now);
    std::vector<Alert> open();
    std::vector<Alert> openAt(const std::string& office);
    // Every alert of one office from `since` on, ended or not.
    std::vector<Alert> history(const std::string& office, Millis since);

private:
    std::vector<Alert> select(const std::string& where, const std::string& office, Millis since);
    Database& db_;
};

} // namespace pelunar::hq
