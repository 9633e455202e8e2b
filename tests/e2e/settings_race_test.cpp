// Two pelunarctl runs changing two settings of one board at the same moment: both
// changes stay, as each run holds the store from loading to saving.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "end_to_end.h"

namespace pelunar::e2e {
namespace {

TEST_F(EndToEnd, TwoSettingsChangedAtOnceBothStay) {
    ASSERT_EQ(ctl({"settings", "--mode", "port", "--port", "ttyS7"}).status, 0);
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        const std::string address = std::to_string(10 + round);
        const std::string currencies = std::to_string(20 + round);
        auto first = startCtl({"settings", "--address", address});
        auto second = startCtl({"settings", "--currencies", currencies});
        ASSERT_EQ(first->finish().status, 0);
        ASSERT_EQ(second->finish().status, 0);
        const auto shown = ctl({"settings"});
        EXPECT_NE(shown.out.find("address=" + address + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("currencies=" + currencies + "\n"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("port=ttyS7\n"), std::string::npos) << shown.out;
    }
}

} // namespace
} // namespace pelunar::e2e
