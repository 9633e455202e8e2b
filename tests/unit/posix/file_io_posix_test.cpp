// Failures that only the operating system can be made to give: a write cut short
// (the file size limit holds for root too) and a folder without write permission.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "link/board_store.h"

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

} // namespace
} // namespace pelunar
