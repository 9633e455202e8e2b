// An office's status as the record reads it: once when it comes, again each time the
// record hands it back.
#include "hq/office_status.h"
#include "hq/status_log.h"
#include "record_rig.h"

#include <nlohmann/json.hpp>

namespace pelunar::hq::test {
namespace {

using nlohmann::json;

using StatusRecord = RecordRig;

TEST_F(StatusRecord, WhatTheRecordKeptReadsBackAsItWasKept) {
    // Each text is escaped once, when it comes; reading the record back must not escape
    // it again, or every backslash doubles at each reading.
    for (const std::string raw : {"plain", "\x1b[31mred", "C:\\office\\rates", "\\u001B", "line\nbreak"}) {
        const std::string payload =
            json{{"issued", "2026-12-16T09:00:00+02:00"}, {"result", "refused"}, {"problems", {raw}},
                 {"boards", {{{"board", 1}, {"label", raw}, {"result", "выполнено"}, {"positions", 4},
                              {"shown", {{raw, "1.00", "2.00"}}}, {"verified", true}}}}}
                .dump();
        const OfficeStatus arrived = readOfficeStatus(payload);
        StatusLog log(db);
        log.noteStatus("kyiv-1", arrived, kMorning);
        const auto kept = log.state("kyiv-1");
        ASSERT_TRUE(kept && kept->status) << raw;
        EXPECT_EQ(*kept->status, arrived) << raw;
        EXPECT_EQ(readStoredStatus(storedStatusJson(*kept->status)), arrived) << raw;
        const auto history = log.history("kyiv-1", 0, 100);
        ASSERT_FALSE(history.empty());
        EXPECT_EQ(*history.back().status, arrived) << raw;
    }
}

TEST_F(StatusRecord, ABoardsTextsAreReadWithinTheirBounds) {
    const auto boardOf = [](const json& board) {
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
        board.update(c.more);
        const BoardState read = boardOf(board);
        EXPECT_EQ(read.positions, c.positions) << c.what;
        EXPECT_EQ(read.shown.size(), c.rows) << c.what;
        EXPECT_EQ(read.verified, c.verified) << c.what;
    }
    json many = base;
    many["shown"] = json::array();
    for (int i = 0; i < 300; ++i) many["shown"].push_back({"Валюта", "1.00", "2.00"});
    EXPECT_EQ(boardOf(many).shown.size(), kMaxShownRows);
    json longText = base;
    longText["shown"] = {{std::string(1000, 'x'), "1.00", "2.00"}};
    EXPECT_LE(boardOf(longText).shown.at(0)[0].size(), kMaxShownText);
}

} // namespace
} // namespace pelunar::hq::test
