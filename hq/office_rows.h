#pragma once
// The offices as the API shows them: the registry, each office's last word and what
// the record expects of it, in one row an office.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "hq/database.h"
#include "hq/times.h"

namespace pelunar::hq {

// [{"office", "name", "groups": [], "registered", "online", "online_since", "issued",
//   "applied", "result", "key", "verified", "expires", "effective_pending",
//   "boards": [{"board", "name", "result", "written", "failed"}], "behind",
//   "refused": {"time", "reason"} | null, "last_seen", "alerts": ["offline", ...],
//   "current": {"publication", "issued"} | null}, ...]
// ordered by ID: the registered offices and those seen without being registered. With
// `only`, that office's row alone (null when it is neither).
nlohmann::json officeRows(Database& db, Millis now, const std::optional<std::string>& only = std::nullopt);

} // namespace pelunar::hq
