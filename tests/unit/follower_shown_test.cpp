// What the follower tells the head office each board shows: the texts it was sent, cut
// to its positions as the frame carried them, and whether reading it back found them.
#include <nlohmann/json.hpp>

#include "follower_rig.h"

namespace pelunar::test {
namespace {

using nlohmann::json;

using FollowerShown = FollowerRig;

TEST_F(FollowerShown, EachBoardTellsWhatItWasSentCutToItsPositionsAndWhetherItsReadBackFoundIt) {
    // Board 1: one currency of six positions (the rig's), no read-back. Board 2: two
    // currencies of four, read back. Board 3: its port is away at first.
    storeBoardSettings(office.store, 1, "/dev/fake-B", 2, 2, 4);
    office.store.values[{"ZUNDRAL_1", "Verify"}] = "1";
    storeBoardSettings(office.store, 2, "/dev/fake-C", 3, 1, 5);
    folder.write("usetablo.txt", "1\r\n2\r\n3\r\n");
    for (const auto b : frame({0x10, 0x82}, "92.5094.80        ")) office.lines["/dev/fake-B"].replies.push_back(b);
    office.lines["/dev/fake-C"].opens = false;
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    transport.onService = [this] {
        {
            const std::lock_guard lock(office.mutex);
            if (office.lines["/dev/fake-C"].openings >= 1) office.lines["/dev/fake-C"].opens = true;
        }
        if (transport.statuses().size() == 2) stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    const auto statuses = transport.statuses();
    ASSERT_EQ(statuses.size(), 2u);
    const json first = json::parse(statuses[0]);
    ASSERT_EQ(first["boards"].size(), 3u) << statuses[0];
    const json& one = first["boards"][0];
    EXPECT_EQ(one["positions"], 6);
    EXPECT_EQ(one["shown"], json({{"USD", "92.50  ", "94.80  "}})) << "blanks fill the positions";
    EXPECT_EQ(one["verified"], false) << "its settings ask for no read-back";
    const json& two = first["boards"][1];
    EXPECT_EQ(two["positions"], 4);
    EXPECT_EQ(two["shown"], json({{"USD", "92.50", "94.80"}, {"", "    ", "    "}}))
        << "a point shares its digit's position; a row past the document's is dark";
    EXPECT_EQ(two["verified"], true);
    EXPECT_EQ(first["boards"][2]["result"], "ошибка связи");
    EXPECT_FALSE(first["boards"][2].contains("shown")) << "it was sent nothing: " << statuses[0];

    // Board 3 took the rates at the next try; what the others show is told still.
    const json second = json::parse(statuses[1]);
    EXPECT_EQ(second["boards"][2]["shown"], json({{"USD", "92.50 ", "94.80 "}})) << statuses[1];
    EXPECT_EQ(second["boards"][2]["verified"], false);
    EXPECT_EQ(second["boards"][0]["shown"], one["shown"]);
    EXPECT_EQ(second["boards"][1]["shown"], two["shown"]);
    EXPECT_EQ(second["result"], "applied");
}

TEST_F(FollowerShown, ABoardWhoseReadBackFoundOtherRatesWasSentThemButIsNotVerified) {
    office.store.values[{"ZUNDRAL_0", "Verify"}] = "1";
    // It answers both read-backs with rates of its own.
    for (int i = 0; i < 2; ++i)
        for (const auto b : frame({0x10, 0x81}, "11.11  22.22  ")) office.lines["/dev/fake-A"].replies.push_back(b);
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::BoardFailed);
    const json status = json::parse(transport.statuses().at(0));
    EXPECT_EQ(status["boards"][0]["result"], "не совпадает");
    EXPECT_EQ(status["boards"][0]["shown"], json({{"USD", "92.50  ", "94.80  "}}));
    EXPECT_EQ(status["boards"][0]["verified"], false);
}

TEST_F(FollowerShown, ARefusedDocumentShowsOnNoBoard) {
    settings.once = true;
    // Sell below buy: the checks refuse it.
    const std::string refused =
        addressed("2026-12-16T09:00:00+03:00", "kyiv-1", "2026-12-19T09:00:00+03:00", "95.00", "94.80");
    transport.rounds.push_back({ConnectionState::Up, {refused}, {}});

    EXPECT_EQ(run(), FollowEnd::Refused);
    const json status = json::parse(transport.statuses().at(0));
    for (const auto& board : status["boards"]) EXPECT_FALSE(board.contains("shown")) << status;
}

} // namespace
} // namespace pelunar::test
