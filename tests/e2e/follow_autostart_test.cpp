// `pelunarctl follow --autostart` sets up following at logon on Windows; on Linux the
// follow service does that, and the option says so instead of doing anything.
#include <gtest/gtest.h>

#include "end_to_end.h"

namespace pelunar::e2e {
namespace {

// One row of the table: `name` names the test instance, `args` come after the word follow, and
// `says` must appear in standard error.
struct AutostartCase {
    const char* name;
    Lines args;
    const char* says;

    // Makes gtest print a failing case by its name.
    friend void PrintTo(const AutostartCase& c, std::ostream* os) { *os << c.name; }
};

class FollowAutostart : public EndToEnd, public ::testing::WithParamInterface<AutostartCase> {};

// Each case must end with status 2 and nothing on standard output. It must also create neither
// follow.log nor the config folder that environment() names as the settings store.
TEST_P(FollowAutostart, IsUsage2AndLeavesTheFolderAlone) {
    const AutostartCase& c = GetParam();
    Lines args{"follow"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = ctl(args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fileExists(folder.file("follow.log")));
    EXPECT_FALSE(fileExists(folder.file("config")));
}

// Covers turning autostart on, turning it off for all folders, a value that is neither on nor off,
// and --all without --autostart. Each instance's test name is its `name`.
INSTANTIATE_TEST_SUITE_P(
    OnLinux, FollowAutostart,
    ::testing::Values(
        AutostartCase{"on", {"--autostart", "on", "--broker", "mqtt://127.0.0.1", "--office", "A"},
                      "--autostart is for Windows; on Linux the follow service follows the head office "
                      "(pelunar-follow@.service"},
        AutostartCase{"off_for_every_folder", {"--autostart", "off", "--all"}, "--autostart is for Windows"},
        AutostartCase{"neither_on_nor_off", {"--autostart", "yes"}, "--autostart: on or off, not 'yes'"},
        AutostartCase{"all_without_autostart", {"--all", "--broker", "mqtt://127.0.0.1", "--office", "A"},
                      "--all is for --autostart off"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace pelunar::e2e
