// Failures that only the operating system can be made to give: a write cut short
// (the file size limit holds for root too) and a folder without write permission.
#include "platform/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/board_store.h"

namespace pelunar {
namespace {

namespace fs = std::filesystem;

// Lowers the file size limit for the life of the object; writing past it fails with
// EFBIG instead of killing the process.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        oldHandler_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, oldHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t oldHandler_ = SIG_DFL;
    bool ok_ = false;
};

class FileIoFailure : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelunar-file-io-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
        file = (folder / "valuts.txt").string();
        std::ofstream(file, std::ios::binary) << original;
    }
    void TearDown() override {
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(folder);
    }
    void expectOldFileAlone() {
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), original);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"valuts.txt"}) << "a temporary file was left";
    }
    void expectCannotCreate(const std::string& bytes) {
        try {
            writeWholeFile(file, bytes);
            ADD_FAILURE() << "the write succeeded";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot create file " + file);
        }
    }

    const std::string original = "USD\nEUR\n";
    fs::path folder;
    std::string file;
};

TEST_F(FileIoFailure, AWriteCutShortKeepsTheOldFile) {
    FileSizeLimit limit(64);
    ASSERT_TRUE(limit.ok());
    expectCannotCreate(std::string(4096, 'z'));
    expectOldFileAlone();
}

TEST_F(FileIoFailure, AReadOnlyFolderKeepsTheOldFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    expectCannotCreate("GBP\n");
    expectOldFileAlone();
}

TEST_F(FileIoFailure, AReplacedFileKeepsItsPermissions) {
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    writeWholeFile(file, "CHF\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileIoFailure, ANewFileGetsTheUsualPermissions) {
    const auto saved = ::umask(022);
    const auto fresh = (folder / "rates.txt").string();
    writeWholeFile(fresh, "1\n");
    ::umask(saved);
    struct stat info {};
    ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
}

TEST_F(FileIoFailure, SavingOverAReadOnlyFileKeepsIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    expectCannotCreate("GBP\n");
    expectOldFileAlone();
}

// A list or rates file that is a symbolic link (to a shared folder, say) stays a link:
// the save goes to the file it names.
struct Linked {
    const char* name;
    std::string linkText;   // what the link says, relative to the folder
    std::string finalFile;  // where the bytes must end up, relative to the folder
    bool targetExists;
};

class FileIoLinks : public FileIoFailure, public testing::WithParamInterface<Linked> {};

TEST_P(FileIoLinks, ASaveWritesThroughTheLink) {
    const auto& c = GetParam();
    fs::create_directories(folder / "shared");
    if (c.targetExists) std::ofstream(folder / c.finalFile) << "old";
    const auto link = (folder / "rates.txt").string();
    fs::create_symlink(c.linkText, link);
    writeWholeFile(link, "CHF\n");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), c.linkText);
    std::ifstream in(folder / c.finalFile, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "CHF\n");
    EXPECT_EQ(readWholeFile(link), "CHF\n");
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FileIoLinks,
    testing::Values(Linked{"existing", "shared/rates.txt", "shared/rates.txt", true},
                    Linked{"dangling", "shared/new.txt", "shared/new.txt", false},
                    Linked{"beside", "valuts.txt", "valuts.txt", true}),
    [](const auto& info) { return std::string(info.param.name); });

// Only a regular file is replaced or read: `read --save /dev/null` as root must not put
// a file where the device was, and `--rates` a FIFO or /dev/zero must not hang or eat
// the memory.
struct Special {
    const char* name;
    // Makes the node; false when this system does not let the test make it.
    bool (*make)(const std::string& path);
};

class FileIoSpecial : public FileIoFailure, public testing::WithParamInterface<Special> {};

TEST_P(FileIoSpecial, IsNeitherReplacedNorRead) {
    const auto node = (folder / "node").string();
    if (!GetParam().make(node)) GTEST_SKIP() << "cannot make the node here";
    struct stat before {};
    ASSERT_EQ(::lstat(node.c_str(), &before), 0);
    try {
        writeWholeFile(node, "USD\n");
        ADD_FAILURE() << "the node was replaced";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + node);
    }
    try {
        readWholeFile(node);
        ADD_FAILURE() << "the node was read";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + node);
    }
    struct stat after {};
    ASSERT_EQ(::lstat(node.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
    EXPECT_EQ(after.st_ino, before.st_ino);
    fs::remove(node);
    fs::remove(node + "-fifo");
    expectOldFileAlone();
}

INSTANTIATE_TEST_SUITE_P(
    Nodes, FileIoSpecial,
    testing::Values(
        Special{"fifo", [](const std::string& p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
        Special{"null_device",
                [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0; }},
        Special{"zero_device",
                [](const std::string& p) { return ::mknod(p.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) == 0; }},
        Special{"link_to_fifo",
                [](const std::string& p) {
                    return ::mkfifo((p + "-fifo").c_str(), 0600) == 0 &&
                           ::symlink((p + "-fifo").c_str(), p.c_str()) == 0;
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileIoFailure, TheRealDevZeroIsNotRead) {
    EXPECT_THROW(readWholeFile("/dev/zero"), Error);
}

// Temporaries that a killed save left beside the target go at the next save; nothing
// else does, however it is named.
struct Leftover {
    const char* name;
    std::string file;
    int ageSeconds;
    bool removed;
};

class FileIoLeftovers : public FileIoFailure, public testing::WithParamInterface<Leftover> {};

TEST_P(FileIoLeftovers, AreSweptOnlyWhenTheyAreOursAndOld) {
    const auto& c = GetParam();
    const auto leftover = folder / c.file;
    std::ofstream(leftover) << "half";
    timespec times[2] = {};
    times[0].tv_sec = times[1].tv_sec = ::time(nullptr) - c.ageSeconds;
    ASSERT_EQ(::utimensat(AT_FDCWD, leftover.c_str(), times, 0), 0);
    writeWholeFile(file, "CHF\n");
    EXPECT_EQ(fs::exists(leftover), !c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FileIoLeftovers,
    testing::Values(Leftover{"ours_old", "valuts.txt.tmp-4242-7", 600, true},
                    Leftover{"ours_recent", "valuts.txt.tmp-4242-7", 5, false},
                    Leftover{"other_target", "rates.txt.tmp-4242-7", 600, false},
                    Leftover{"not_our_pattern", "valuts.txt.tmp-4242-x", 600, false},
                    Leftover{"longer_name", "valuts.txt.tmp-4242-7.bak", 600, false},
                    Leftover{"no_counter", "valuts.txt.tmp-4242", 600, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl+C or a shutdown during a save: the program ends, but only once the file is
// whole, and no temporary is left. The signal is sent once the temporary is there (or
// the save is over), so it lands in the middle of the save when it can.
TEST_F(FileIoFailure, ASaveEndedByASignalLeavesAWholeFileAndNoTemporary) {
    const std::string big((16u << 20), 'R');
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        try {
            writeWholeFile(file, big);
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    const auto temporaryThere = [this] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) return true;
        return false;
    };
    int status = 0;
    pid_t ended = 0;
    while (!temporaryThere() && (ended = ::waitpid(child, &status, WNOHANG)) == 0) {
    }
    if (ended == 0) {
        ::kill(child, SIGTERM);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
    }
    EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "the save failed";
    std::ifstream in(file, std::ios::binary);
    const std::string now(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(now == original || now == big) << "a file of " << now.size() << " bytes";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"valuts.txt"}) << "a temporary file was left";
}

TEST_F(FileIoFailure, ASaveGivesTheThreadItsSignalMaskBack) {
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &before), 0);
    writeWholeFile(file, "CHF\n");
    sigset_t after;
    ASSERT_EQ(::pthread_sigmask(SIG_SETMASK, nullptr, &after), 0);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        EXPECT_EQ(::sigismember(&after, signal), ::sigismember(&before, signal)) << signal;
}

} // namespace
} // namespace pelunar
