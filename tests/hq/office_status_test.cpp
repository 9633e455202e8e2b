// What an office says, as the service reads it: bounded, checked, and every text it
// keeps fit to be shown on a terminal or a page.
#include <gtest/gtest.h>

#include "hq/office_status.h"
#include "hq/status_log.h"
#include "hq/untrusted_text.h"
#include "record_rig.h"

#include <nlohmann/json.hpp>

namespace pelunar::hq::test {
namespace {

using nlohmann::json;

TEST(UntrustedText, ControlCharactersAndBrokenBytesAreWrittenOut) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Тверская, 12", "Тверская, 12"},
        {"a\x1b[2Jb", "a\\u001B[2Jb"},
        {"tab\tand\nline", "tab\\u0009and\\u000Aline"},
        {"del\x7f", "del\\u007F"},
        {"c1 \xC2\x9B" "31m", "c1 \\u009B31m"},
        {"broken \xD0", "broken \\xD0"},
        {"overlong \xC0\xAF", "overlong \\xC0\\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"already \\u001B", "already \\u001B"},
    };
    // Each case is checked three ways: the escaped text, that escaping it again changes nothing,
    // and that no control character is left.
    for (const auto& c : cases) {
        EXPECT_EQ(escapeUntrusted(c.in, 1000), c.out) << c.in;
        // A backslash sequence already in the text is left alone, as the last case shows, so an
        // escaped text passes a second time unchanged.
        EXPECT_EQ(escapeUntrusted(c.out, 1000), c.out) << "unchanged the second time: " << c.out;
        EXPECT_FALSE(hasControlCharacter(escapeUntrusted(c.in, 1000)));
    }
    // Each Cyrillic letter takes two bytes, so a limit of 5 holds two letters (4 bytes). The third
    // letter would end at byte 6 and is dropped whole.
    EXPECT_EQ(escapeUntrusted("Доллар", 5), "До") << "cut at a character's boundary";
    // One escape is six bytes, so under a limit of 8 the second escape does not fit and is dropped
    // rather than cut to two bytes.
    EXPECT_EQ(escapeUntrusted("\x1b\x1b", 8), "\\u001B") << "an escape is not cut in two";
}

TEST(UntrustedText, NestingIsCountedOutsideStringsOnly) {
    const struct {
        std::string json;
        bool deeperThanTwo;
    } cases[] = {
        {R"({"a":[1,2]})", false},
        {R"({"a":[[1]]})", true},
        {R"({"a":"[[[[{{{{"})", false},
        {R"({"a":"\"[[[["})", false},
        {R"([{"b":"\\"},[[0]]])", true},
        {R"(]]]]{"a":[[1]]})", false},
    };
    // Brackets inside a string are not counted, and an escaped quote does not end the string. In
    // the fifth case the string holds an escaped backslash, so its quote does end it, and the
    // brackets after it reach depth three.
    for (const auto& c : cases) EXPECT_EQ(nestsDeeperThan(c.json, 2), c.deeperThanTwo) << c.json;
}

// The status carries three boards with different results, a refusal, a pending document and one
// member the reader does not know, which is ignored.
TEST(OfficeStatuses, AStatusIsReadWithItsBoardsRefusalAndPendingDocument) {
    const OfficeStatus s = readOfficeStatus(
        R"({"issued": "2026-12-16T09:00:00.000+03:00", "applied": "2026-12-16T09:00:05+03:00", "result": "partial",
            "problems": [], "boards": [{"board": 1, "label": "Вход", "result": "выполнено"},
            {"board": 2, "label": "2", "result": "ошибка связи"}, {"board": 3, "label": "3", "result": "пропущено"}],
            "key": "0123456789abcdef", "verified": true,
            "refused": {"issued": "2026-12-17T09:00:00.000+03:00", "time": "2026-12-16T10:00:00+03:00", "reason": "чужой"},
            "pending": {"issued": "2026-12-16T08:00:00.000+03:00", "effective": "2026-12-16T12:00:00.000+03:00"},
            "some-later-member": [1, 2, 3]})");
    ASSERT_TRUE(s.readable);
    EXPECT_EQ(s.result, "partial");
    ASSERT_EQ(s.boards.size(), 3u);
    // Only the "выполнено" board sets the fourth field, and only the connection error sets the
    // fifth. "пропущено" sets neither, so written() and failed() each count 1.
    EXPECT_EQ(s.boards[0], (BoardState{1, "Вход", "выполнено", true, false, 0, {}, false}));
    EXPECT_EQ(s.boards[1], (BoardState{2, "2", "ошибка связи", false, true, 0, {}, false}));
    EXPECT_EQ(s.boards[2], (BoardState{3, "3", "пропущено", false, false, 0, {}, false}));
    EXPECT_EQ(s.written(), 1);
    EXPECT_EQ(s.failed(), 1);
    EXPECT_TRUE(s.verified);
    // The refusal's own issued and time are taken, not the status's.
    EXPECT_EQ(s.refused, (StatusRefusal{"2026-12-17T09:00:00.000+03:00", "2026-12-16T10:00:00+03:00", "чужой"}));
    EXPECT_EQ(s.pending->effective, "2026-12-16T12:00:00.000+03:00");
    // Writing the status in its stored form and reading it back gives an equal status.
    EXPECT_EQ(readOfficeStatus(storedStatusJson(s)), s);
}

// A status with no refused member is read as refused from a result of "refused". Its applied time
// becomes the refusal's time, and its problems, each escaped, are joined with "; " as the reason.
TEST(OfficeStatuses, AnOlderFollowersRefusalIsReadFromItsResultAndProblems) {
    const OfficeStatus s = readOfficeStatus(
        R"({"issued": "", "applied": "2026-12-16T09:00:05+03:00", "result": "refused",
            "problems": ["Строка 1: покупка не число", "\u001b]0;pwned\u0007"], "boards": []})");
    ASSERT_TRUE(s.refused);
    EXPECT_EQ(s.refused->time, "2026-12-16T09:00:05+03:00");
    EXPECT_EQ(s.refused->reason, "Строка 1: покупка не число; \\u001B]0;pwned\\u0007");
}

TEST(OfficeStatuses, WhatIsNoStatusIsKeptAsUnreadable) {
    // The payloads are: not JSON, a JSON array, a bare string, one byte over kMaxStatusBytes,
    // twenty nested arrays, and a text with a byte that is not UTF-8.
    for (const std::string& payload : {std::string("not json"), std::string("[1]"), std::string("\"text\""),
                                      std::string(kMaxStatusBytes + 1, ' '), std::string(20, '[') + std::string(20, ']'),
                                      std::string("{\"issued\": \"\xFF\"}")}) {
        const OfficeStatus s = readOfficeStatus(payload);
        EXPECT_FALSE(s.readable) << payload.substr(0, 40);
        // Each is still kept, with result "unreadable", and that form too survives the stored
        // round trip.
        EXPECT_EQ(s.result, "unreadable");
        EXPECT_EQ(readOfficeStatus(storedStatusJson(s)), s);
    }
}

TEST(OfficeStatuses, EveryTextAndListIsBounded) {
    std::string problems;
    // Forty problems of 1500 bytes each, together with a 500-character issued time, overrun every
    // bound at once.
    for (int i = 0; i < 40; ++i) problems += std::string(i ? "," : "") + "\"" + std::string(1500, 'x') + "\"";
    const OfficeStatus s = readOfficeStatus(R"({"issued": ")" + std::string(500, '9') + R"(", "problems": [)" +
                                            problems + "]}");
    // Texts are cut to their bound and the list to its count; none of them is refused.
    EXPECT_EQ(s.issued.size(), kMaxStatusTime);
    EXPECT_EQ(s.problems.size(), kMaxStatusProblems);
    EXPECT_EQ(s.problems[0].size(), kMaxStatusText);
}

// A topic is taken only as prefix, then office, then status or online. An empty office, an extra
// level, another prefix, a control character or a 65-character office is refused.
TEST(OfficeStatuses, OnlyAnOfficesOwnTwoTopicsAreTaken) {
    const struct {
        std::string topic;
        bool taken;
    } cases[] = {
        {"pelunar/kyiv-1/status", true}, {"pelunar/kyiv-1/online", true},  {"pelunar/kyiv-1/rates", false},
        {"pelunar/a/b/status", false},   {"other/kyiv-1/status", false},    {"pelunar//status", false},
        {"pelunarX/k/status", false},    {"pelunar/k\x1b/status", false},   {"pelunar/" + std::string(65, 'k') + "/online", false},
    };
    for (const auto& c : cases) EXPECT_EQ(splitStatusTopic("pelunar", c.topic).has_value(), c.taken) << c.topic;
    EXPECT_EQ(readOnlineFlag("1"), true);
    EXPECT_EQ(readOnlineFlag("0"), false);
    // Any text other than "1" or "0" is not read as online.
    EXPECT_FALSE(readOnlineFlag("yes"));
}

using StatusRecord = RecordRig;

TEST_F(StatusRecord, WhatTheRecordKeptReadsBackAsItWasKept) {
    // Each text is escaped when it comes; the record hands back that text, not one
    // escaped again.
    for (const std::string raw : {"plain", "\x1b[31mred", "C:\\office\\rates", "\\u001B", "line\nbreak"}) {
        // The raw texts include a backslash path and an escape already written out, and neither
        // may gain a second layer of backslashes when kept.
        const std::string payload =
            json{{"issued", "2026-12-16T09:00:00+02:00"}, {"result", "refused"}, {"problems", {raw}},
                 {"boards", {{{"board", 1}, {"label", raw}, {"result", "выполнено"}, {"positions", 4},
                              {"shown", {{raw, "1.00", "2.00"}}}, {"verified", true}}}}}
                .dump();
        const OfficeStatus arrived = readOfficeStatus(payload);
        StatusLog log(db);
        // The status is noted once for each raw text, so both the latest state and the last
        // history entry must hold it exactly as it arrived.
        log.noteStatus("kyiv-1", arrived, kMorning);
        const auto kept = log.state("kyiv-1");
        ASSERT_TRUE(kept && kept->status) << raw;
        EXPECT_EQ(*kept->status, arrived) << raw;
        EXPECT_EQ(readOfficeStatus(storedStatusJson(*kept->status)), arrived) << raw;
        const auto history = log.history("kyiv-1", 0, 100);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(*history.back().status, arrived) << raw;
    }
}

// Each optional board member is checked on its own. A bad one is read as absent, leaving positions
// 0, no rows and verified false, while the board itself is still kept.
TEST_F(StatusRecord, ABoardsTextsAreReadWithinTheirBounds) {
    const auto boardOf = [](const json& board) {
        // The board is wrapped in a minimal status and read through readOfficeStatus, as an
        // office's payload would be.
        const OfficeStatus s = readOfficeStatus(json{{"result", "applied"}, {"boards", {board}}}.dump());
        return s.boards.at(0);
    };
    const json base = {{"board", 1}, {"label", "1"}, {"result", "выполнено"}};
    struct Case {
        const char* what;
        json more;
        int positions;
        std::size_t rows;
        bool verified;
    };
    const std::vector<Case> cases = {
        {"a follower from before says none of it", json::object(), 0, 0, false},
        {"all of it", {{"positions", 5}, {"shown", {{"Доллар", "92.50 ", "94.80 "}}}, {"verified", true}}, 5, 1, true},
        {"positions out of bounds", {{"positions", 256}}, 0, 0, false},
        {"positions not a number", {{"positions", "5"}}, 0, 0, false},
        {"a row of two texts spoils the list", {{"shown", {{"Доллар", "1.00", "2.00"}, {"Евро", "1.00"}}}}, 0, 0, false},
        {"a row with a number in it", {{"shown", {{"Доллар", 1, "2.00"}}}}, 0, 0, false},
        {"verified not a boolean", {{"verified", "yes"}}, 0, 0, false},
    };
    for (const auto& c : cases) {
        json board = base;
        // update lays the case's members over the base board.
        board.update(c.more);
        const BoardState read = boardOf(board);
        EXPECT_EQ(read.positions, c.positions) << c.what;
        EXPECT_EQ(read.shown.size(), c.rows) << c.what;
        EXPECT_EQ(read.verified, c.verified) << c.what;
    }
    json many = base;
    many["shown"] = json::array();
    for (int i = 0; i < 300; ++i) many["shown"].push_back({"Валюта", "1.00", "2.00"});
    // Three hundred rows are cut to kMaxShownRows, and the board is still kept.
    EXPECT_EQ(boardOf(many).shown.size(), kMaxShownRows);
    json longText = base;
    longText["shown"] = {{std::string(1000, 'x'), "1.00", "2.00"}};
    // A long name is cut to at most kMaxShownText.
    EXPECT_LE(boardOf(longText).shown.at(0)[0].size(), kMaxShownText);
}

} // namespace
} // namespace pelunar::hq::test
