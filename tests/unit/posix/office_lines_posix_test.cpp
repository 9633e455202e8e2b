// All boards on lines named through links (POSIX: Windows ports have no links).
#include "unit/office_fakes.h"

namespace pelunar::test {
namespace {

TEST_F(AllBoards, BoardsReachedThroughALinkShareTheLineOfItsTarget) {
    TempFolder ports;
    ports.write("line", "");
    std::filesystem::create_symlink(ports.file("line"), ports.file("link"));
    office.store.values.clear();
    storeBoard(office.store, 0, ports.file("line"), 1);
    storeBoard(office.store, 1, ports.file("link"), 2);
    storeBoard(office.store, 2, ports.file("elsewhere"), 3);
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_EQ(run.results[1].outcome, Outcome::Done);
    // The planning platform and one for each of the two lines.
    EXPECT_EQ(office.platforms, 3);
    EXPECT_EQ(office.lines[ports.file("line")].written, frame({0x10, 0x01}, "27.5028.10"));
    EXPECT_EQ(office.lines[ports.file("link")].written, frame({0x10, 0x02}, "27.5028.10"));
}

} // namespace
} // namespace pelunar::test
