// The lock that keeps a second follower out of an office folder.
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <memory>

#include "temp_folder.h"

namespace pelunar::test {
namespace {

TEST(FileLock, OneHolderAtATimeAndTheNextOnceItIsGone) {
    TempFolder folder;
    const std::string path = folder.file(".pelunar-follow.lock");
    auto first = std::make_unique<FileLock>(path);
    ASSERT_EQ(first->state(), FileLock::State::Held) << first->problem();

    const FileLock second(path);
    EXPECT_EQ(second.state(), FileLock::State::InUse);
    // This process wrote its number for the one that finds the lock taken.
    EXPECT_GT(second.holder(), 0);

    first.reset();
    const FileLock third(path);
    EXPECT_EQ(third.state(), FileLock::State::Held);
}

TEST(FileLock, AFolderThatIsNotThereFailsWithTheReason) {
    TempFolder folder;
    const FileLock lock(folder.file("no-such-folder/.pelunar-follow.lock"));
    EXPECT_EQ(lock.state(), FileLock::State::Failed);
    EXPECT_FALSE(lock.problem().empty());
}

} // namespace
} // namespace pelunar::test
