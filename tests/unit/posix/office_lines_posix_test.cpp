// Lines named through links (POSIX: Windows ports have no links).
#include <filesystem>

#include "platform/port_names.h"
#include "unit/office_fakes.h"

namespace pelunar::test {
namespace {

// A folder with a stand-in port "line", "link" pointing at it, and "link-of-link" at that.
struct LinkedLine : TempFolder {
    LinkedLine() {
        write("line", "");
        std::filesystem::create_symlink(file("line"), file("link"));
        std::filesystem::create_symlink("link", file("link-of-link"));
    }
};

TEST(PortNames, ALinkAndItsTargetAreOneLine) {
    LinkedLine ports;
    const std::string line = canonicalPortName(ports.file("line"));
    EXPECT_EQ(canonicalPortName(ports.file("link")), line);
    EXPECT_EQ(canonicalPortName(ports.file("link-of-link")), line);
    EXPECT_EQ(canonicalPortName(ports.path() + "/./line"), line);
    EXPECT_NE(canonicalPortName(ports.file("other")), line);
    // What leads nowhere keeps its name; a bare name is a device's.
    EXPECT_EQ(canonicalPortName(ports.file("other")), ports.file("other"));
    EXPECT_EQ(canonicalPortName("ttyNoSuchPort9"), "/dev/ttyNoSuchPort9");
}

TEST_F(AllBoards, BoardsReachedThroughALinkShareTheLineOfItsTarget) {
    LinkedLine ports;
    office.store.values.clear();
    storeBoard(office.store, 0, ports.file("line"), 1);
    storeBoard(office.store, 1, ports.file("link-of-link"), 2);
    storeBoard(office.store, 2, ports.file("elsewhere"), 3);
    const AllBoardsRun run = checkThenWriteAllBoards(labels, table, 1, {}, journal, office.factory(), status);
    EXPECT_EQ(run.results[1].outcome, Outcome::Done);
    // The planning platform and one for each of the two lines.
    EXPECT_EQ(office.platforms, 3);
    EXPECT_EQ(office.lines[ports.file("line")].written, frame({0x10, 0x01}, "27.5028.10"));
    EXPECT_EQ(office.lines[ports.file("link-of-link")].written, frame({0x10, 0x02}, "27.5028.10"));
}

} // namespace
} // namespace pelunar::test
