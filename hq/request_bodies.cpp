/*
 * Turns a request's raw JSON text into one of the typed bodies, or into a single Windows-1251
 * reason for refusing it. Each read function builds a Reader, which refuses oversized or too
 * deeply nested text before it is parsed. It then calls only() to reject unknown members and reads
 * each member through getters that check its kind and its bounds. The Reader keeps the first
 * problem it meets and answers every later read with nothing, so the read functions call their
 * getters in a row without checking in between. Finally reading() turns the Reader's state into
 * either the body or the problem.
 */
#include "hq/request_bodies.h"

#include <initializer_list>

#include <nlohmann/json.hpp>

#include "hq/untrusted_text.h"
#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// No body of ours nests deeper than rows in an array; the parser never sees more.
constexpr int kMaxDepth = 4;
// Bounds on one string, one list of strings and the rows of rates; each is checked before a value
// is copied out of the parsed tree.
constexpr std::size_t kMaxText = 4096;
constexpr std::size_t kMaxList = 10'000;
// A rates list of more than 1000 rows is refused whole, not cut short.
constexpr std::size_t kMaxRows = 1000;

// Wraps a literal that is already in Windows-1251 as a std::string so messages can be built with
// +; nothing is converted here.
std::string said(std::string_view cp1251Text) { return std::string(cp1251Text); }


// Reads the members of one object; the first problem met stays, and every later read
// returns nothing.
class Reader {
public:
    // Both checks run on the raw text, before json::parse, so an oversized or deeply nested body
    // never reaches the parser. A body refused here leaves object_ null, and because problem_ is
    // set, every getter returns nothing.
    explicit Reader(std::string_view text) {
        if (text.size() > kMaxBodyBytes) {
            fail(said("Тело запроса больше 1 МиБ"_cp1251));
            return;
        }
        if (nestsDeeperThan(text, kMaxDepth)) {
            fail(said("Тело запроса вложено глубже, чем бывает"_cp1251));
            return;
        }
        // With exceptions turned off, the parser returns a discarded value for malformed text
        // instead of throwing. Valid JSON that is not an object, such as an array or a number, is
        // refused on the next line the same way.
        object_ = json::parse(text.begin(), text.end(), nullptr, false);
        if (object_.is_discarded() || !object_.is_object()) fail(said("Тело запроса не является объектом JSON"_cp1251));
    }

    bool ok() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    // Refuses the whole body at any member whose name is not in the list. The name goes through
    // shown(), so the message carries at most 64 bytes of it, converted.
    void only(std::initializer_list<const char*> names) {
        if (!ok()) return;
        for (const auto& [name, value] : object_.items()) {
            bool known = false;
            for (const char* n : names) known = known || name == n;
            if (!known) return fail(said("Неизвестное поле: "_cp1251) + shown(name));
        }
    }

    // A required string: an absent member and a null one both count as missing. When optionalText
    // has already failed, its more exact reason stands. The empty string returned then is never
    // seen, since reading() drops the body.
    std::string text(const char* name) {
        const auto value = optionalText(name);
        if (ok() && !value) fail(member(name) + said(": поле обязательно"_cp1251));
        return value.value_or("");
    }

    // Null and absence are treated alike. A non-string, or a string over 4096 bytes, is a problem;
    // the bytes are counted in the UTF-8 as it came.
    std::optional<std::string> optionalText(const char* name) {
        const json* value = find(name);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_string()) return fail(member(name) + said(": ожидается строка"_cp1251)), std::nullopt;
        if (value->get_ref<const std::string&>().size() > kMaxText)
            return fail(member(name) + said(": строка длиннее 4096 байт"_cp1251)), std::nullopt;
        return value->get<std::string>();
    }

    // An array of strings, or none for null or absent.
    std::optional<std::vector<std::string>> texts(const char* name) {
        const json* value = find(name);
        if (!value || value->is_null()) return std::nullopt;
        // The list's length is checked before any element is read. One bad element refuses the
        // whole list, so a partial list is never returned.
        if (!value->is_array() || value->size() > kMaxList)
            return fail(member(name) + said(": ожидается список строк"_cp1251)), std::nullopt;
        std::vector<std::string> list;
        for (const auto& item : *value) {
            if (!item.is_string() || item.get_ref<const std::string&>().size() > kMaxText)
                return fail(member(name) + said(": ожидается список строк"_cp1251)), std::nullopt;
            list.push_back(item.get<std::string>());
        }
        return list;
    }

    // Only JSON integers pass, so 24.0 or "24" fail. The range is checked in long long before
    // narrowing to int. For example, valid_hours 9000 against 1..8760 fails, with the range in the
    // message.
    std::optional<int> integer(const char* name, long long lowest, long long highest) {
        const json* value = find(name);
        if (!value || value->is_null()) return std::nullopt;
        if (!value->is_number_integer())
            return fail(member(name) + said(": ожидается целое число"_cp1251)), std::nullopt;
        const auto n = value->get<long long>();
        if (n < lowest || n > highest)
            return fail(member(name) + said(": число вне пределов "_cp1251) + std::to_string(lowest) + "..." +
                        std::to_string(highest)),
                   std::nullopt;
        return static_cast<int>(n);
    }

    // Unlike the other getters, this list is required: absence, null or anything but an array
    // fails. Each row must be exactly three strings, and rows are counted from 1 in messages, so a
    // bad third row is reported as row 3.
    std::vector<std::array<std::string, 3>> rows(const char* name) {
        std::vector<std::array<std::string, 3>> rows;
        const json* value = find(name);
        // After an earlier problem, find returns null; stopping here keeps that null from being
        // read as a missing list.
        if (!ok()) return rows;
        if (!value || !value->is_array() || value->size() > kMaxRows)
            return fail(member(name) + said(": ожидается список строк курсов"_cp1251)), rows;
        for (std::size_t i = 0; i < value->size(); ++i) {
            const json& row = (*value)[i];
            if (!row.is_array() || row.size() != 3 || !row[0].is_string() || !row[1].is_string() ||
                !row[2].is_string())
                return fail(said("Строка "_cp1251) + std::to_string(i + 1) +
                            said(": не три строки (название, покупка, продажа)"_cp1251)),
                       rows;
            std::array<std::string, 3> texts;
            for (std::size_t k = 0; k < 3; ++k) {
                if (row[k].get_ref<const std::string&>().size() > kMaxText)
                    return fail(said("Строка "_cp1251) + std::to_string(i + 1) + said(": текст длиннее 4096 байт"_cp1251)),
                           rows;
                texts[k] = row[k].get<std::string>();
            }
            rows.push_back(std::move(texts));
        }
        return rows;
    }

private:
    // The one gate every getter goes through: once a problem is set it hides every member, which
    // is what makes all later reads return nothing.
    const json* find(const char* name) {
        if (!ok()) return nullptr;
        const auto it = object_.find(name);
        return it == object_.end() ? nullptr : &*it;
    }
    static std::string member(const char* name) { return said("Поле "_cp1251) + name; }
    // A member's name as it may be shown: its characters kept where Windows-1251 has
    // them, and not all of a long one.
    static std::string shown(const std::string& name) { return cp1251::fromUtf8(name.substr(0, 64)); }
    // Only the first problem is kept, so the reason given is the earliest failure in the order the
    // members were read.
    void fail(std::string problem) {
        if (problem_.empty()) problem_ = std::move(problem);
    }

    json object_;
    std::string problem_;
};

// Drops the built body whenever the Reader failed, so a caller gets either a full body with an
// empty problem or no body with a reason, never both.
template <typename Body>
BodyReading<Body> reading(const Reader& reader, Body body) {
    if (!reader.ok()) return {std::nullopt, reader.problem()};
    return {std::move(body), {}};
}

// A publication's members, as a publication and the check before one both carry them.
PublishBody publishMembers(Reader& r) {
    PublishBody body;
    body.offices = r.texts("offices");
    body.groups = r.texts("groups");
    // Read through rows, so every publication body and every check body must carry rates, whatever
    // else it leaves out.
    body.rates = r.rows("rates");
    body.effective = r.optionalText("effective");
    // May be absent; when present it must lie between 1 and 8760, the hours in a 365-day year.
    body.validHours = r.integer("valid_hours", 1, 8760);
    return body;
}

} // namespace

BodyReading<LoginBody> readLoginBody(std::string_view text) {
    Reader r(text);
    // only() runs before the getters, so an unknown member is the reason given even when required
    // members are also missing.
    r.only({"user", "password"});
    LoginBody body;
    body.user = r.text("user");
    body.password = r.text("password");
    return reading(r, std::move(body));
}

BodyReading<PublishBody> readPublishBody(std::string_view text) {
    Reader r(text);
    r.only({"offices", "groups", "rates", "effective", "valid_hours"});
    return reading(r, publishMembers(r));
}

BodyReading<PublishCheckBody> readPublishCheckBody(std::string_view text) {
    Reader r(text);
    // preview is the one member allowed beyond a publication's own, which publishMembers reads
    // exactly as readPublishBody does.
    r.only({"offices", "groups", "rates", "effective", "valid_hours", "preview"});
    PublishCheckBody body;
    body.publish = publishMembers(r);
    body.preview = r.optionalText("preview");
    return reading(r, std::move(body));
}

BodyReading<OfficeBody> readOfficeBody(std::string_view text) {
    Reader r(text);
    r.only({"office", "name", "groups"});
    OfficeBody body;
    body.office = r.text("office");
    // name and groups may be absent here, but they land as empty values, since OfficeBody holds
    // plain types rather than optionals.
    body.name = r.optionalText("name").value_or("");
    body.groups = r.texts("groups").value_or(std::vector<std::string>{});
    return reading(r, std::move(body));
}

BodyReading<OfficeChangeBody> readOfficeChangeBody(std::string_view text) {
    Reader r(text);
    r.only({"name", "groups"});
    OfficeChangeBody body;
    // Both stay optional, so a caller can tell a member that was not sent from one that was sent
    // empty.
    body.name = r.optionalText("name");
    body.groups = r.texts("groups");
    return reading(r, std::move(body));
}

BodyReading<UserBody> readUserBody(std::string_view text) {
    Reader r(text);
    r.only({"user", "role", "password"});
    UserBody body;
    // All three are required; when several are missing, the reason names the first in read order:
    // user, then role, then password.
    body.user = r.text("user");
    body.role = r.text("role");
    body.password = r.text("password");
    return reading(r, std::move(body));
}

BodyReading<UserChangeBody> readUserChangeBody(std::string_view text) {
    Reader r(text);
    r.only({"role", "password"});
    UserChangeBody body;
    // Either member may be left out; each is kept optional, so what was not sent stays
    // distinguishable from what was.
    body.role = r.optionalText("role");
    body.password = r.optionalText("password");
    return reading(r, std::move(body));
}

} // namespace pelunar::hq
