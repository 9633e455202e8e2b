/*
 * Gives each test its own uniquely named folder under the system temp directory, created on
 * construction and removed with everything in it on destruction. Tests write, read and build paths
 * to files only through it. Copying is deleted, so exactly one object owns and removes each
 * folder.
 */
#pragma once
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace pelunar::test {

// A folder of its own for each test, removed afterwards, so tests never touch the
// working directory or each other's files.
class TempFolder {
public:
    // Two random numbers in the name keep tests that run at the same time from sharing a folder;
    // create_directories also makes any missing parents.
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("pelunar-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    // Owner permissions are added back first so that a folder a test narrowed can still be
    // emptied. Errors go to ec, so the destructor never throws and a failed removal goes
    // unreported.
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string path() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

    // Binary mode, replacing any earlier content; a failed write is not reported.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path_ / name, std::ios::binary);
        out << bytes;
    }
    // Returns an empty string when the file is missing or unreadable.
    std::string read(const std::string& name) const {
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path path_;
};

} // namespace pelunar::test
