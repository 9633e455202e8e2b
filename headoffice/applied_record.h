#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "office/outcome.h"

namespace pelunar {

// Where the follower remembers, in the office folder beside the lists, the last
// document it applied: its `issued` on the first line and, while some boards have not
// taken it yet, "pending" and their numbers (from 1) on the second and "took" and the
// numbers of those that did on the third. A file of the first line alone (as earlier
// versions wrote it) is a document every board took.
inline constexpr const char* kLastAppliedFile = ".pelunar-applied";
// The last document applied, as it came, kept beside the record: what the boards that
// still owe it are written from, after a restart too.
inline constexpr const char* kAppliedDocumentFile = ".pelunar-document.json";
// The status the office last sent for that document (statusDocumentJson), kept with
// the record: after a restart, a refusal is told beside what the boards still show.
inline constexpr const char* kAppliedStatusFile = ".pelunar-status.json";

struct AppliedRecord {
    std::string issued;
    std::set<int> pendingBoards; // board indices from 0
    std::set<int> tookBoards;    // kept while some are pending: the status tells them too
};

// The record in `folder` (empty: the working directory), or none when there is none.
// Raises Error when something is there that cannot be read as a record: a file that
// cannot be read, or whose first line is no time of issue (empty, cut, overwritten).
// Such a record must bar nothing and permit nothing: the caller then takes only
// documents that have not expired.
std::optional<AppliedRecord> readAppliedRecord(const std::string& folder);
// The document kept beside the record, or none when it is missing or unreadable.
std::optional<std::string> readAppliedDocument(const std::string& folder);
// The status kept beside the record, or none when it is missing or unreadable.
std::optional<std::string> readAppliedStatus(const std::string& folder);
// Replaces the record, the kept document and the kept status together, whole or not
// at all, each flushed to disk; raises Error when it cannot. An empty `document` or
// `status` leaves the kept one as it is.
void rememberApplied(const std::string& folder, const AppliedRecord& record, const std::string& document = {},
                     const std::string& status = {});

// The record as the follower can trust it: the record, none, or why it tells nothing
// (`unreadable`, Russian, Windows-1251).
struct RecordReading {
    std::optional<AppliedRecord> record;
    std::string unreadable;
};
// The record of `folder`, judged by the office's clock `now` (milliseconds since
// 1970-01-01 UTC): one that cannot be read, or that is dated further ahead of `now`
// than `maxSkew` (written from a wrong clock), tells nothing: it neither holds later
// documents back nor lets earlier ones through.
RecordReading readRecordAt(const std::string& folder, std::int64_t now, std::chrono::minutes maxSkew);

// What a record alone tells of its document's boards: those that took it and those
// that still owe it, with their numbers for labels.
std::vector<BoardResult> recordedBoards(const AppliedRecord& record);
// The status of a record kept by a follower that kept no status beside it (a version
// before this one): what the record tells, as statusDocumentJson writes it.
std::string recordStatusJson(const AppliedRecord& record);

// The `issued` of the last document applied, or none when none was.
std::optional<std::string> lastAppliedIssued(const std::string& folder);
// The record of a document every board took.
void rememberApplied(const std::string& folder, const std::string& issued);

} // namespace pelunar
