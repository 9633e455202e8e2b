// What an office says, as the service reads it: bounded, checked, and every text it
// keeps fit to be shown on a terminal or a page.
#include <gtest/gtest.h>

#include "hq/office_status.h"
#include "hq/untrusted_text.h"

namespace pelunar::hq::test {
namespace {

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
    for (const auto& c : cases) {
        EXPECT_EQ(escapeUntrusted(c.in, 1000), c.out) << c.in;
        EXPECT_EQ(escapeUntrusted(c.out, 1000), c.out) << "unchanged the second time: " << c.out;
        EXPECT_FALSE(hasControlCharacter(escapeUntrusted(c.in, 1000)));
    }
    EXPECT_EQ(escapeUntrusted("Доллар", 5), "До") << "cut at a character's boundary";
    EXPECT_EQ(escapeUntrusted("\x1b\x1b", 8), "\\u001B") << "an escape is not cut in two";
}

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
    EXPECT_EQ(s.boards[0], (BoardState{1, "Вход", "выполнено", true, false}));
    EXPECT_EQ(s.boards[1], (BoardState{2, "2", "ошибка связи", false, true}));
    EXPECT_EQ(s.boards[2], (BoardState{3, "3", "пропущено", false, false}));
    EXPECT_EQ(s.written(), 1);
    EXPECT_EQ(s.failed(), 1);
    EXPECT_TRUE(s.verified);
    EXPECT_EQ(s.refused, (StatusRefusal{"2026-12-17T09:00:00.000+03:00", "2026-12-16T10:00:00+03:00", "чужой"}));
    EXPECT_EQ(s.pending->effective, "2026-12-16T12:00:00.000+03:00");
    EXPECT_EQ(readOfficeStatus(storedStatusJson(s)), s);
}

TEST(OfficeStatuses, AnOlderFollowersRefusalIsReadFromItsResultAndProblems) {
    const OfficeStatus s = readOfficeStatus(
        R"({"issued": "", "applied": "2026-12-16T09:00:05+03:00", "result": "refused",
            "problems": ["Строка 1: покупка не число", "\u001b]0;pwned\u0007"], "boards": []})");
    ASSERT_TRUE(s.refused);
    EXPECT_EQ(s.refused->time, "2026-12-16T09:00:05+03:00");
    EXPECT_EQ(s.refused->reason, "Строка 1: покупка не число; \\u001B]0;pwned\\u0007");
}

TEST(OfficeStatuses, WhatIsNoStatusIsKeptAsUnreadable) {
    for (const std::string& payload : {std::string("not json"), std::string("[1]"), std::string("\"text\""),
                                      std::string(kMaxStatusBytes + 1, ' '), std::string(20, '[') + std::string(20, ']'),
                                      std::string("{\"issued\": \"\xFF\"}")}) {
        const OfficeStatus s = readOfficeStatus(payload);
        EXPECT_FALSE(s.readable) << payload.substr(0, 40);
        EXPECT_EQ(s.result, "unreadable");
        EXPECT_EQ(readOfficeStatus(storedStatusJson(s)), s);
    }
}

TEST(OfficeStatuses, EveryTextAndListIsBounded) {
    std::string problems;
    for (int i = 0; i < 40; ++i) problems += std::string(i ? "," : "") + "\"" + std::string(1500, 'x') + "\"";
    const OfficeStatus s = readOfficeStatus(R"({"issued": ")" + std::string(500, '9') + R"(", "problems": [)" +
                                            problems + "]}");
    EXPECT_EQ(s.issued.size(), kMaxStatusTime);
    EXPECT_EQ(s.problems.size(), kMaxStatusProblems);
    EXPECT_EQ(s.problems[0].size(), kMaxStatusText);
}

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
    EXPECT_FALSE(readOnlineFlag("yes"));
}

} // namespace
} // namespace pelunar::hq::test
