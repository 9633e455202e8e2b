#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "headoffice/transport.h"

namespace pelunar {

// What the head office can tell of one office from the two topics the office keeps
// retained at the broker: <prefix>/<office>/online and <prefix>/<office>/status.
// Texts are UTF-8, as they came: whoever could write the topics chose them, so the
// table and the JSON show their control characters escaped, never as they are.
struct OfficeState {
    std::string office;
    bool online = false;     // its online topic holds "1"
    bool hasStatus = false;  // a status document came, readable or not
    std::string issued;      // the document the status tells of, as it came
    std::string applied;     // when the office dealt with it
    std::string result;      // the status's result; "unreadable" when it has none
    int written = 0;         // boards that took it ("выполнено")
    int failed = 0;          // boards that did not: neither taken nor skipped
    std::vector<std::string> problems;
    std::string key;         // the key that signed the document, when it was signed
    bool verified = false;   // and whether the office checked that signature
    // When the head office stops vouching for that document, as it came, and the
    // moment (none when the status names no end, or one that is no time).
    std::string expires;
    std::optional<std::int64_t> expiresAt;
    // False when the office could not keep the record of the document: an older one
    // could come back to its boards.
    bool recorded = true;
    // The last document the office refused since, when it refused one.
    struct Refusal {
        std::string issued; // the refused document's; empty when it had none
        std::string time;   // when
        std::string reason;
    };
    std::optional<Refusal> refused;

    // The last document reached every board: a status whose result is "applied" and
    // that names no board that failed.
    bool reachedEveryBoard() const { return hasStatus && result == "applied" && failed == 0; }
    // The document the boards show has passed its end by `now` (milliseconds since
    // 1970-01-01 UTC): the office shows rates its head office no longer vouches for.
    bool expired(std::int64_t now) const { return expiresAt && *expiresAt <= now; }
    bool needsAttention(std::int64_t now) const {
        return !online || !reachedEveryBoard() || !recorded || expired(now);
    }
};

// One state per office that has an online or a status topic directly under `prefix`,
// ordered by office ID; messages on any other topic are passed over, and a later
// message on a topic replaces an earlier one.
std::vector<OfficeState> officeStates(const std::string& prefix, const std::vector<TopicMessage>& messages);

// For people: a heading, then one line an office, in aligned columns: office, online
// (yes/no), issued, applied, result, boards written, boards failed; "-" where the office
// has told nothing. Once any office tells of them, more columns: the signing key ("?"
// after one the office did not check), the document's end ("(expired)" after one that
// has passed by `now`), the last refusal ("отказ" and when). Control characters in
// any field are shown escaped (\x1b, \u009b).
std::string officesTable(const std::vector<OfficeState>& offices, std::int64_t now);

// For programs: a JSON array with one object an office: "office", "online" (true or
// false), "issued", "expires", "expired", "applied", "recorded", "refused" ({"issued",
// "time", "reason"} or null), "result" (issued, applied and result null where no status
// came), "written", "failed", "problems", "key", "verified". Control characters are
// escaped, DEL and the C1 controls too.
std::string officesJson(const std::vector<OfficeState>& offices, std::int64_t now);

} // namespace pelunar
