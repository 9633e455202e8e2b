// Following at logon on Windows: the settings of an office folder and its logon entry
// in the user's registry, the password kept by DPAPI, and the follow program's window.
// Every test works on temporary folders of its own, whose names are the keys and
// entries it touches; nothing else of the user's is read or removed.
#include "platform/logon_follow.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/error.h"
#include "platform/win32/follow_window.h"
#include "platform/win32/user_secret.h"
#include "unit/temp_folder.h"

namespace pelunar {
namespace {

// The per-user Run key under HKEY_CURRENT_USER, where the tests look for the entry named by
// setLogonFollow and check the command line it holds.
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// The trailing backslash lets a test append an entry name as it is, which gives the settings
// subkey of that folder.
constexpr const char* kSettingsKey = "Software\\ORVENTA\\PELUNAR\\Follow\\";

// Reads a value of any type from HKEY_CURRENT_USER without expanding environment references and
// returns its raw bytes; a missing key or value gives nullopt, and so does a value over the
// 4096-byte buffer, because RegGetValueA then fails.
std::optional<std::string> registryValue(const std::string& key, const std::string& name) {
    char data[4096];
    DWORD size = sizeof data;
    if (::RegGetValueA(HKEY_CURRENT_USER, key.c_str(), name.c_str(), RRF_RT_ANY | RRF_NOEXPAND, nullptr, data,
                       &size) != ERROR_SUCCESS)
        return std::nullopt;
    // size is the byte count the API reports, so a string value still carries its terminating zero
    // here; text drops it.
    std::string bytes(data, size);
    return bytes;
}

std::string text(std::optional<std::string> value) {
    if (!value) return "<none>";
    if (!value->empty() && value->back() == '\0') value->pop_back();
    return *value;
}

// Settings with every optional field set; the password holds a space, a semicolon and quotes, so
// both storing it and quoting it are exercised, and cafile lies inside the folder.
LogonFollow settingsFor(const std::string& folder) {
    LogonFollow s;
    s.folder = folder;
    s.broker = "mqtts://hq.example:8883";
    s.office = "office-12";
    s.prefix = "chain";
    s.user = "office-12";
    s.password = "pa55 word;\"quoted\"";
    s.cafile = folder + "\\ca.crt";
    return s;
}

// Removes what a test set up, whatever became of the test.
struct Cleanup {
    std::string folder;
    // The destructor also runs when an ASSERT leaves the test early. The result of
    // removeLogonFollow is ignored, so a cleanup after a test that already removed everything
    // passes quietly.
    ~Cleanup() { removeLogonFollow(folder); }
};

// The name is "PELUNAR follow " plus 16 characters; the test checks only the length of that tail.
// full receives the folder in its std::filesystem spelling.
TEST(LogonFollow, EverySpellingOfAFolderHasOneNameAndAnotherFolderAnother) {
    test::TempFolder folder;
    std::string full;
    const std::string name = logonFollowName(folder.path(), full);
    EXPECT_EQ(name.rfind("PELUNAR follow ", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("PELUNAR follow ").size() + 16) << name;
    EXPECT_EQ(full, std::filesystem::path(folder.path()).string());

    // An upper-case spelling of the same path, to show that case does not change the name.
    std::string upper = folder.path();
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
    const std::string parent = std::filesystem::path(folder.path()).parent_path().string();
    const std::string leaf = std::filesystem::path(folder.path()).filename().string();
    // The current directory belongs to the whole process, so it is saved here and restored before
    // any EXPECT, once the relative spelling and the empty path have been resolved against it.
    char previous[MAX_PATH];
    ::GetCurrentDirectoryA(MAX_PATH, previous);
    ::SetCurrentDirectoryA(parent.c_str());
    std::string ignored;
    const std::string relative = logonFollowName(leaf, ignored);
    ::SetCurrentDirectoryA(folder.path().c_str());
    const std::string current = logonFollowName({}, ignored);
    ::SetCurrentDirectoryA(previous);
    // A trailing backslash, upper case, a trailing "\.\", the relative leaf and the empty path
    // must all give the same name as the plain path.
    for (const auto& other : {logonFollowName(folder.path() + "\\", ignored), logonFollowName(upper, ignored),
                              logonFollowName(folder.path() + "\\.\\", ignored), relative, current})
        EXPECT_EQ(other, name);

    // A second temporary folder must get a different name.
    test::TempFolder another;
    EXPECT_NE(logonFollowName(another.path(), ignored), name);
}

TEST(LogonFollow, TheSettingsComeBackAsStoredAndTheEntryNamesOnlyTheFolder) {
    test::TempFolder folder;
    const Cleanup cleanup{folder.path()};
    const LogonFollow stored = settingsFor(folder.path());
    const std::string program = "C:\\Program Files\\PELUNAR\\pelunar-follow.exe";
    // The returned name is used for both the Run value and the settings subkey.
    const std::string name = setLogonFollow(stored, program);

    // The Run value holds only the quoted program and the quoted folder; none of the settings are
    // on the command line, so they must come back from the settings key.
    EXPECT_EQ(text(registryValue(kRunKey, name)), "\"" + program + "\" \"" + folder.path() + "\"");
    const auto back = storedLogonFollow(folder.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->folder, folder.path());
    EXPECT_EQ(back->broker, stored.broker);
    EXPECT_EQ(back->office, stored.office);
    EXPECT_EQ(back->prefix, stored.prefix);
    EXPECT_EQ(back->user, stored.user);
    EXPECT_EQ(back->password, stored.password);
    EXPECT_EQ(back->cafile, stored.cafile);

    // Kept, the password is neither the text nor its bytes anywhere in the value.
    const auto kept = registryValue(kSettingsKey + name, "Password");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->find("pa55 word"), std::string::npos);
}

// The second set-up has no user, password or cafile. All three come back empty and the Password
// value is gone, so a set-up replaces the earlier settings rather than merging with them.
TEST(LogonFollow, ASecondSetUpLeavesNothingOfTheFirstAndRemovalLeavesNothingAtAll) {
    test::TempFolder folder;
    const Cleanup cleanup{folder.path()};
    const std::string program = "C:\\PELUNAR\\pelunar-follow.exe";
    setLogonFollow(settingsFor(folder.path()), program);
    LogonFollow plain;
    plain.folder = folder.path();
    plain.broker = "mqtt://192.0.2.7";
    plain.office = "office-12";
    plain.prefix = "pelunar";
    const std::string name = setLogonFollow(plain, program);

    const auto back = storedLogonFollow(folder.path());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->broker, "mqtt://192.0.2.7");
    EXPECT_FALSE(back->user);
    EXPECT_FALSE(back->password);
    EXPECT_FALSE(back->cafile);
    EXPECT_FALSE(registryValue(kSettingsKey + name, "Password"));

    // removeLogonFollow returns true when something was there, and false the second time, when
    // nothing is left.
    EXPECT_TRUE(removeLogonFollow(folder.path()));
    EXPECT_FALSE(storedLogonFollow(folder.path()));
    EXPECT_FALSE(registryValue(kRunKey, name));
    EXPECT_FALSE(removeLogonFollow(folder.path()));
}

// A command line would read "C:\" followed by a quote as an escaped quote.
TEST(LogonFollow, ADriveRootKeepsItsClosingQuote) {
    // The settings and the Run entry are kept under the name of the drive root; the cleanup
    // removes those entries, not anything on the drive.
    const Cleanup cleanup{"C:\\"};
    LogonFollow root = settingsFor("C:\\");
    root.cafile.reset();
    const std::string name = setLogonFollow(root, "C:\\PELUNAR\\pelunar-follow.exe");
    // In the expected command line the root's backslash is doubled, "C:\\" followed by a quote, so
    // a command-line parser takes the quote as closing the argument.
    EXPECT_EQ(text(registryValue(kRunKey, name)), "\"C:\\PELUNAR\\pelunar-follow.exe\" \"C:\\\\\"");
}

// The password kept for one folder cannot be read out through another folder's key.
TEST(LogonFollow, APasswordMovedToAnotherFoldersKeyCannotBeRead) {
    test::TempFolder first;
    test::TempFolder second;
    const Cleanup firstCleanup{first.path()};
    const Cleanup secondCleanup{second.path()};
    const std::string firstName = setLogonFollow(settingsFor(first.path()), "C:\\p.exe");
    LogonFollow other = settingsFor(second.path());
    other.password = "another";
    const std::string secondName = setLogonFollow(other, "C:\\p.exe");

    // The raw protected bytes of the first folder's password are copied into the second folder's
    // key; reading the second folder must then throw Error rather than yield the first folder's
    // password.
    const auto moved = registryValue(kSettingsKey + firstName, "Password");
    ASSERT_TRUE(moved);
    ASSERT_EQ(::RegSetKeyValueA(HKEY_CURRENT_USER, (kSettingsKey + secondName).c_str(), "Password", REG_BINARY,
                                moved->data(), static_cast<DWORD>(moved->size())),
              ERROR_SUCCESS);
    EXPECT_THROW(storedLogonFollow(second.path()), Error);
}

TEST(UserSecret, ComesBackOnlyForTheSamePurpose) {
    // Twelve bytes with an embedded zero and two bytes above 127; the length argument keeps the
    // zero, so the round trip must be binary-exact.
    const std::string secret("pass\0word \xc4\xee", 12);
    const auto kept = win32::protectForUser(secret, "purpose one");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->find("pass"), std::string::npos);
    EXPECT_EQ(win32::unprotectForUser(*kept, "purpose one"), secret);
    // Unprotecting with a different purpose string gives nothing.
    EXPECT_FALSE(win32::unprotectForUser(*kept, "purpose two"));
}

// ---------------------------------------------------------------- the window

std::string windowName() { return "PELUNAR follow test-" + std::to_string(::GetCurrentProcessId()); }

// Widens the name one char at a time, which is right only for ASCII names such as windowName's;
// finds the top-level window of class PelunarFollow with that title.
HWND windowOf(const std::string& name) {
    const std::wstring title(name.begin(), name.end());
    return ::FindWindowW(L"PelunarFollow", title.c_str());
}

// Polls up to 100 times, 20 ms apart, so about two seconds, then checks once more so the final
// state is what is returned.
bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 100 && !condition(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
}

// Only the first window made for a name reports first(). With no stop requested, wait runs its
// full 100 ms; 90 ms allows for timer granularity.
TEST(FollowWindow, ACloseRequestIsAStopRequestAndOneNameRunsOnce) {
    win32::FollowWindow window(windowName());
    if (!window.valid()) GTEST_SKIP() << "wine without a display driver makes no windows";
    EXPECT_TRUE(window.first());
    EXPECT_FALSE(win32::FollowWindow(windowName()).first());
    EXPECT_FALSE(window.stopRequested());
    const auto started = std::chrono::steady_clock::now();
    window.wait(std::chrono::milliseconds(100));
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(90));

    // closeFollowWindows returns how many windows it closed. The stop flag is seen only after the
    // window handles the close, hence eventually, and a close is not a session end.
    EXPECT_EQ(win32::closeFollowWindows(windowName()), 1);
    EXPECT_TRUE(eventually([&] { return window.stopRequested(); }));
    EXPECT_FALSE(window.sessionEnds());
    // A stop request cuts a wait short.
    const auto waited = std::chrono::steady_clock::now();
    // The stop is already requested, so a 30-second wait returns well within 5 seconds.
    window.wait(std::chrono::seconds(30));
    EXPECT_LT(std::chrono::steady_clock::now() - waited, std::chrono::seconds(5));
}

TEST(FollowWindow, TheSessionsEndWaitsForTheProgramToFinish) {
    win32::FollowWindow window(windowName());
    if (!window.valid()) GTEST_SKIP() << "wine without a display driver makes no windows";
    const HWND handle = windowOf(windowName());
    ASSERT_NE(handle, nullptr);
    // Answering WM_QUERYENDSESSION with TRUE lets the session end but asks for no stop yet.
    EXPECT_EQ(::SendMessageW(handle, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_FALSE(window.stopRequested());

    // SendMessageW does not return until the window has handled WM_ENDSESSION, so it is sent from
    // another thread; the future shows whether that send has returned.
    auto ending = std::async(std::launch::async, [handle] { ::SendMessageW(handle, WM_ENDSESSION, TRUE, 0); });
    EXPECT_TRUE(eventually([&] { return window.stopRequested(); }));
    EXPECT_TRUE(window.sessionEnds());
    // Held back while the board is being written...
    EXPECT_EQ(ending.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    // ...and let go once the program is done.
    window.finished();
    // After finished() the pending WM_ENDSESSION send returns within three seconds.
    EXPECT_EQ(ending.wait_for(std::chrono::seconds(3)), std::future_status::ready);
}

} // namespace
} // namespace pelunar
