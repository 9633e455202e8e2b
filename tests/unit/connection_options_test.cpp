// The head office connection's options, read once for every program that connects to
// the broker (pelunarctl and pelunar-hq): each problem names its option.
#include <gtest/gtest.h>

#include <filesystem>

#include "headoffice/connection_options.h"
#include "temp_folder.h"

namespace pelunar::test {
namespace {

// Each case either parses or fails with a problem text starting with the given prefix, which names
// the offending option.
TEST(ConnectionOptions, EachOptionIsCheckedAndAProblemNamesIt) {
    TempFolder folder;
    // The file has a CRLF line end and a second line; only the first line, without its line end,
    // becomes the password.
    folder.write("password", "s3cret\r\nsecond line\n");
    namespace fs = std::filesystem;
    fs::permissions(folder.file("password"), fs::perms::owner_read | fs::perms::owner_write);
    const std::string password = folder.file("password");
    const std::optional<std::string> none;
    const struct {
        const char* name;
        ConnectionOptionTexts texts;
        const char* problem; // the start of the problem; nullptr: the options hold
    } cases[] = {
        {"a plain broker", {"mqtt://hq.example", none, none, none, none}, nullptr},
        {"everything", {"mqtts://[::1]:9883", "chain", "head", password, "ca.pem"}, nullptr},
        {"no URL", {"hq.example:1883", none, none, none, none}, "--broker: 'hq.example:1883' is not mqtt://"},
        {"a prefix of two levels", {"mqtt://hq.example", "a/b", none, none, none},
         "--prefix: 'a/b' cannot be one level of an MQTT topic (no /, + or #)"},
        {"a password without a user", {"mqtt://hq.example", none, none, password, none},
         "--password-file needs --user"},
        {"no password file", {"mqtt://hq.example", none, "head", folder.file("absent"), none},
         "--password-file: cannot open "},
        {"a CA for a plain broker", {"mqtt://hq.example", none, none, none, "ca.pem"},
         "--cafile is for an mqtts:// broker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseConnectionOptions(c.texts);
        if (c.problem) {
            EXPECT_FALSE(parsed.value);
            // rfind with position 0 matches only at the start, so this checks that the problem
            // begins with the prefix.
            EXPECT_EQ(parsed.problem.rfind(c.problem, 0), 0u) << parsed.problem;
        } else {
            ASSERT_TRUE(parsed.value) << parsed.problem;
        }
    }

    const auto everything = parseConnectionOptions({"mqtts://[::1]:9883", "chain", "head", password, "ca.pem"});
    ASSERT_TRUE(everything.value);
    EXPECT_EQ(everything.value->broker.name(), "mqtts://[::1]:9883");
    EXPECT_EQ(everything.value->prefix, "chain");
    EXPECT_EQ(everything.value->user, "head");
    EXPECT_EQ(everything.value->password, "s3cret");
    EXPECT_EQ(everything.value->cafile, "ca.pem");
    // A topic is the prefix, the branch name and the kind, joined by slashes.
    EXPECT_EQ(everything.value->topicOf("kyiv-1", "rates"), "chain/kyiv-1/rates");
    const auto plain = parseConnectionOptions({"mqtt://hq.example", none, none, none, none});
    ASSERT_TRUE(plain.value);
    // Without a prefix the default is used, and without a password file the password stays absent.
    EXPECT_EQ(plain.value->prefix, "pelunar");
    EXPECT_EQ(plain.value->password, std::nullopt);
}

} // namespace
} // namespace pelunar::test
