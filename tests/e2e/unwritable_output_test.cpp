// What pelunarctl prints must reach its reader; when it cannot, the program says so.
#include <gtest/gtest.h>

#include "end_to_end.h"

namespace pelunar::e2e {
namespace {

TEST_F(EndToEnd, OutputThatCannotBeWrittenIsAFailure) {
    startSim();
    pointBoardAtSim(1);
    officeFiles({"USD", "EUR"}, {"27.50", "28.10", "36.00", "36.90"});
    ASSERT_EQ(ctl({"write"}).status, 0);

    // /dev/full takes the open and refuses every byte: a disk that has run full.
    for (const Lines& args : {Lines{"read", "--save", "back.txt"}, Lines{"settings"}, Lines{"--help"}}) {
        SCOPED_TRACE(args[0]);
        const auto r = startCtl(args, "/dev/full")->finish();
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find("pelunarctl: standard output could not be written"), std::string::npos) << r.err;
    }
    // The exchange itself was done: the reply was whole and its file is kept.
    EXPECT_EQ(folder.read("back.txt"), "27.50\r\n28.10\r\n36.00\r\n36.90\r\n");
}

} // namespace
} // namespace pelunar::e2e
