#pragma once
// The chain's offices: an ID (the office's level of the broker's topics and its user
// there), a name people know it by ("Тверская, 12"), and groups such as a region. An
// office that reports on the broker without being registered is kept too, as such.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hq/database.h"
#include "hq/times.h"

namespace pelunar::hq {

inline constexpr std::size_t kMaxOfficeId = 64;
inline constexpr std::size_t kMaxOfficeName = 128;
inline constexpr std::size_t kMaxGroupName = 64;
inline constexpr std::size_t kMaxGroups = 16;
// Offices seen but never registered are kept up to this many: a broker that lets
// anyone report under any name cannot fill the record.
inline constexpr int kMaxUnregisteredOffices = 10'000;

// Why a text cannot be an office ID, a name or a group (Windows-1251), or empty when it
// can. An ID is one level of a topic (no '/', '+', '#'), up to 64 bytes of UTF-8
// without control characters or blanks; a name up to 128 characters, a group up to 64,
// neither with control characters, a group not empty.
std::string officeIdProblem(std::string_view id);
std::string officeNameProblem(std::string_view name);
std::string groupProblem(std::string_view group);

struct OfficeEntry {
    std::string id;
    std::string name;
    std::vector<std::string> groups;
    bool registered = false;
};

enum class OfficeChange { Done, Exists, NoSuchOffice };

class Registry {
public:
    explicit Registry(Database& db) : db_(db) {}

    // Registers an office (one seen before keeps its history). The texts must have
    // passed the checks above.
    OfficeChange add(const std::string& id, const std::string& name, const std::vector<std::string>& groups,
                     Millis now);
    // Changes what is given of a registered office.
    OfficeChange update(const std::string& id, const std::optional<std::string>& name,
                        const std::optional<std::vector<std::string>>& groups);
    // The office is no longer the chain's: no publication goes to it. What it reported
    // stays in the history; should it report again, it is listed as unregistered.
    OfficeChange remove(const std::string& id);

    std::vector<OfficeEntry> list(bool withUnregistered);
    std::optional<OfficeEntry> find(const std::string& id);
    // The registered offices in any of `groups`, by ID.
    std::vector<std::string> inGroups(const std::vector<std::string>& groups);
    // An office reported: known from now on, registered or not. False when it is
    // neither registered nor may be kept (the limit above).
    bool seen(const std::string& id, Millis now);

private:
    std::vector<std::string> groupsOf(const std::string& id);
    void setGroups(const std::string& id, const std::vector<std::string>& groups);

    Database& db_;
};

} // namespace pelunar::hq
