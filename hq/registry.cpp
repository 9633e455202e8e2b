/*
 * Keeps the chain's offices in the offices and office_groups tables. A removed office stays as a
 * row with registered = 0 and an empty name, so its history remains and seen() still recognises
 * it. add, update and remove each check the office inside the same write transaction that changes
 * it. The read methods use read transactions. seen() stores offices that report without being
 * registered, up to kMaxUnregisteredOffices. The problem functions return Windows-1251 text, or an
 * empty string when the text is acceptable.
 */
#include "hq/registry.h"

#include <algorithm>

#include "headoffice/connection_options.h"
#include "hq/untrusted_text.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

// The checks run in order and the first failure is returned. The ID limit counts bytes, not
// characters.
std::string officeIdProblem(std::string_view id) {
    if (id.empty()) return std::string("Код офиса пуст"_cp1251);
    if (id.size() > kMaxOfficeId) return std::string("Код офиса длиннее 64 байт"_cp1251);
    // Blanks and control characters are refused on top of whatever isTopicLevel refuses.
    if (!cp1251::isValidUtf8(id) || hasControlCharacter(id) || id.find(' ') != std::string_view::npos ||
        !isTopicLevel(std::string(id)))
        return std::string("Код офиса не может быть уровнем темы MQTT (без пробелов, /, + и #)"_cp1251);
    return {};
}

std::string officeNameProblem(std::string_view name) {
    if (!cp1251::isValidUtf8(name)) return std::string("Название офиса не в UTF-8"_cp1251);
    // The name limit counts characters, checked only after the text proved to be UTF-8. An empty
    // name passes, unlike an empty group.
    if (characterCount(name) > kMaxOfficeName) return std::string("Название офиса длиннее 128 символов"_cp1251);
    if (hasControlCharacter(name)) return std::string("В названии офиса управляющий символ"_cp1251);
    return {};
}

std::string groupProblem(std::string_view group) {
    if (group.empty()) return std::string("Название группы пусто"_cp1251);
    if (!cp1251::isValidUtf8(group)) return std::string("Название группы не в UTF-8"_cp1251);
    if (characterCount(group) > kMaxGroupName) return std::string("Название группы длиннее 64 символов"_cp1251);
    if (hasControlCharacter(group)) return std::string("В названии группы управляющий символ"_cp1251);
    return {};
}

// Returns the office's groups sorted by name.
std::vector<std::string> Registry::groupsOf(const std::string& id) {
    std::vector<std::string> groups;
    Statement rows = db_.prepare("SELECT name FROM office_groups WHERE office = ? ORDER BY name");
    rows.with(id);
    while (rows.step()) groups.push_back(rows.text(0));
    return groups;
}

// Replaces the office's groups: all are deleted, then the given ones inserted, so an empty list
// clears them. It opens no transaction of its own, and add and update call it inside theirs.
void Registry::setGroups(const std::string& id, const std::vector<std::string>& groups) {
    db_.prepare("DELETE FROM office_groups WHERE office = ?").with(id).run();
    for (const auto& g : groups)
        db_.prepare("INSERT OR IGNORE INTO office_groups (office, name) VALUES (?, ?)").with(id, g).run();
}

OfficeChange Registry::add(const std::string& id, const std::string& name, const std::vector<std::string>& groups,
                           Millis now) {
    Transaction transaction(db_);
    const auto known = find(id);
    // Only a registered office counts as existing. An unregistered row left by seen() or remove()
    // is taken over below and keeps its ID's history.
    if (known && known->registered) return OfficeChange::Exists;
    // On an existing row the name and registration are set and added_ms is reset to `now`.
    db_.prepare("INSERT INTO offices (id, name, registered, added_ms) VALUES (?, ?, 1, ?) "
                "ON CONFLICT(id) DO UPDATE SET name = excluded.name, registered = 1, added_ms = excluded.added_ms")
        .with(id, name, now)
        .run();
    setGroups(id, groups);
    transaction.commit();
    return OfficeChange::Done;
}

OfficeChange Registry::update(const std::string& id, const std::optional<std::string>& name,
                              const std::optional<std::vector<std::string>>& groups) {
    Transaction transaction(db_);
    const auto known = find(id);
    // An unknown or unregistered office changes nothing, and the transaction is left uncommitted.
    if (!known || !known->registered) return OfficeChange::NoSuchOffice;
    // An absent name or absent groups leaves that field as it was.
    if (name) db_.prepare("UPDATE offices SET name = ? WHERE id = ?").with(*name, id).run();
    if (groups) setGroups(id, *groups);
    transaction.commit();
    return OfficeChange::Done;
}

OfficeChange Registry::remove(const std::string& id) {
    Transaction transaction(db_);
    const auto known = find(id);
    if (!known || !known->registered) return OfficeChange::NoSuchOffice;
    db_.prepare("DELETE FROM office_groups WHERE office = ?").with(id).run();
    // The row is kept, not deleted, so reports already stored still name a known office.
    db_.prepare("UPDATE offices SET registered = 0, name = '' WHERE id = ?").with(id).run();
    transaction.commit();
    return OfficeChange::Done;
}

std::vector<OfficeEntry> Registry::list(bool withUnregistered) {
    Transaction transaction(db_, Transaction::Kind::Read);
    std::vector<OfficeEntry> offices;
    // Unregistered offices only while they have something to show.
    Statement rows = db_.prepare(
        "SELECT id, name, registered FROM offices o WHERE registered = 1 OR (?1 AND EXISTS "
        "(SELECT 1 FROM office_state s WHERE s.office = o.id)) ORDER BY id");
    rows.with(withUnregistered);
    while (rows.step()) offices.push_back({rows.text(0), rows.text(1), {}, rows.integer(2) != 0});
    Statement groups = db_.prepare("SELECT office, name FROM office_groups ORDER BY office, name");
    // All groups come from one query and are matched by binary search. This relies on `offices`
    // being ordered by id, as the ORDER BY gives. Groups of offices not listed are skipped.
    while (groups.step()) {
        const auto office = std::lower_bound(offices.begin(), offices.end(), groups.text(0),
                                             [](const OfficeEntry& o, const std::string& id) { return o.id < id; });
        if (office != offices.end() && office->id == groups.text(0)) office->groups.push_back(groups.text(1));
    }
    return offices;
}

// Also returns unregistered offices, with `registered` false.
std::optional<OfficeEntry> Registry::find(const std::string& id) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement row = db_.prepare("SELECT id, name, registered FROM offices WHERE id = ?");
    row.with(id);
    if (!row.step()) return std::nullopt;
    OfficeEntry entry{row.text(0), row.text(1), {}, row.integer(2) != 0};
    entry.groups = groupsOf(id);
    return entry;
}

std::vector<std::string> Registry::inGroups(const std::vector<std::string>& groups) {
    Transaction transaction(db_, Transaction::Kind::Read);
    std::vector<std::string> offices;
    Statement rows = db_.prepare("SELECT DISTINCT o.id FROM offices o JOIN office_groups g ON g.office = o.id "
                                 "WHERE o.registered = 1 AND g.name = ? ORDER BY o.id");
    // One statement is bound again for each group. An office in two of the groups is kept once
    // after the sort and unique below; for example, groups north and south both holding a give
    // [a].
    for (const auto& group : groups) {
        rows.with(group);
        while (rows.step()) offices.push_back(rows.text(0));
    }
    std::sort(offices.begin(), offices.end());
    offices.erase(std::unique(offices.begin(), offices.end()), offices.end());
    return offices;
}

bool Registry::seen(const std::string& id, Millis now) {
    Transaction transaction(db_);
    Statement known = db_.prepare("SELECT 1 FROM offices WHERE id = ?");
    known.with(id);
    // Any existing row, registered or not, is accepted without writing anything.
    if (known.step()) return true;
    Statement unregistered = db_.prepare("SELECT COUNT(*) FROM offices WHERE registered = 0");
    // Removed offices count toward the limit too, since they are rows with registered = 0. At
    // 10,000 such rows a new ID is refused and nothing is stored.
    if (unregistered.step() && unregistered.integer(0) >= kMaxUnregisteredOffices) return false;
    // Stored with an empty name as unregistered; add() can later register it in place.
    db_.prepare("INSERT INTO offices (id, name, registered, added_ms) VALUES (?, '', 0, ?)").with(id, now).run();
    transaction.commit();
    return true;
}

} // namespace pelunar::hq
