// The head office's private key file is its owner's alone, like the broker password:
// mode bits decide on POSIX systems.
#include <gtest/gtest.h>

#include <filesystem>

#include "headoffice/key_files.h"
#include "platform/private_file.h"
#include "unit/signing_keys.h"
#include "unit/temp_folder.h"
#include "unit/test_support.h"

namespace pelunar::test {
namespace {

using std::filesystem::perms;

// One case: a name for the test, the mode bits given to the key file, and whether loading must
// refuse the file.
struct Mode {
    const char* name;
    perms mode;
    bool refused;
};

class SignedKeyFileMode : public ::testing::TestWithParam<Mode> {};

TEST_P(SignedKeyFileMode, OnlyAFileOfItsOwnerAloneIsTaken) {
    const TempFolder folder;
    const PkeyHandle key = generatedKey("ED25519");
    // Writes the PEM of a freshly generated ED25519 key with the case's mode; othersMayAccess must
    // agree with the expected refusal before loading is tried.
    const std::string path = privateKeyFile(folder, "head.key", privatePem(key.get()), GetParam().mode);
    EXPECT_EQ(othersMayAccess(path), GetParam().refused);
    const auto loading = loadSigningKey(path);
    if (GetParam().refused) {
        EXPECT_FALSE(loading.key);
        EXPECT_EQ(loading.refusal,
                  w("Файл " + path + ": доступен не только владельцу; сделайте его закрытым (chmod 600)"));
    } else {
        // If loading fails here, the refusal is printed after conversion from cp1251 to UTF-8.
        ASSERT_TRUE(loading.key) << cp1251::toUtf8(loading.refusal);
        EXPECT_EQ(loading.key->id, keyIdOf(*key));
    }
}

// Only the owner-only modes 0600 and 0400 load; any group or others bit is refused, even the lone
// others-execute bit in 0601.
INSTANTIATE_TEST_SUITE_P(
    SignedModes, SignedKeyFileMode,
    ::testing::Values(Mode{"mode_0600", perms::owner_read | perms::owner_write, false},
                      Mode{"mode_0400", perms::owner_read, false},
                      Mode{"mode_0644", perms::owner_read | perms::owner_write | perms::group_read | perms::others_read, true},
                      Mode{"mode_0640", perms::owner_read | perms::owner_write | perms::group_read, true},
                      Mode{"mode_0604", perms::owner_read | perms::owner_write | perms::others_read, true},
                      Mode{"mode_0620", perms::owner_read | perms::owner_write | perms::group_write, true},
                      Mode{"mode_0601", perms::owner_read | perms::owner_write | perms::others_exec, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SignedKeyFile, AFileThatIsNotThereIsNotCalledOpen) {
    // Reading it then says what is wrong, rather than a word about its permissions.
    const TempFolder folder;
    EXPECT_FALSE(othersMayAccess(folder.file("absent.key")));
}

} // namespace
} // namespace pelunar::test
