/*
 * Checks that canonicalPortName gives one name for a file, for links to it and for a path through
 * "."; a path to nothing stays as given, and a bare name gains a /dev/ prefix.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/port_names.h"
#include "unit/temp_folder.h"

namespace pelunar::test {
namespace {

TEST(PortNames, ALinkAndItsTargetAreOneLine) {
    TempFolder folder;
    folder.write("line", "");
    std::filesystem::create_symlink(folder.file("line"), folder.file("link"));
    // The relative target resolves beside the link itself, so this makes a two-step chain.
    std::filesystem::create_symlink("link", folder.file("link-of-link"));
    const std::string line = canonicalPortName(folder.file("line"));
    EXPECT_EQ(canonicalPortName(folder.file("link")), line);
    EXPECT_EQ(canonicalPortName(folder.file("link-of-link")), line);
    EXPECT_EQ(canonicalPortName(folder.path() + "/./line"), line);
    EXPECT_NE(canonicalPortName(folder.file("other")), line);
    // What leads nowhere keeps its name; a bare name is a device's.
    EXPECT_EQ(canonicalPortName(folder.file("other")), folder.file("other"));
    EXPECT_EQ(canonicalPortName("ttyNoSuchPort9"), "/dev/ttyNoSuchPort9");
}

} // namespace
} // namespace pelunar::test
