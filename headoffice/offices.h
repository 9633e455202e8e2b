#pragma once
#include <string>
#include <vector>

#include "headoffice/transport.h"

namespace pelunar {

// What the head office can tell of one office from the two topics the office keeps
// retained at the broker: <prefix>/<office>/online and <prefix>/<office>/status.
// Texts are UTF-8, as they came: they go to a terminal or to JSON, nowhere else.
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

    // The last document reached every board: a status whose result is "applied" and
    // that names no board that failed.
    bool reachedEveryBoard() const { return hasStatus && result == "applied" && failed == 0; }
    bool needsAttention() const { return !online || !reachedEveryBoard(); }
};

// One state per office that has an online or a status topic directly under `prefix`,
// ordered by office ID; messages on any other topic are passed over, and a later
// message on a topic replaces an earlier one.
std::vector<OfficeState> officeStates(const std::string& prefix, const std::vector<TopicMessage>& messages);

// For people: a heading, then one line an office, in aligned columns: office, online
// (yes/no), issued, applied, result, boards written, boards failed; "-" where the office
// has told nothing.
std::string officesTable(const std::vector<OfficeState>& offices);

// For programs: a JSON array with one object an office: "office", "online" (true or
// false), "issued", "applied", "result" (each null where no status came), "written",
// "failed", "problems".
std::string officesJson(const std::vector<OfficeState>& offices);

} // namespace pelunar
