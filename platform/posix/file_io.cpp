#include "platform/file_io.h"

#include <sys/stat.h>

#include "platform/error.h"
#include "platform/posix/atomic_file.h"

namespace pelunar {

bool fileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string readWholeFile(const std::string& path) {
    std::string bytes;
    if (posix::readFile(path, bytes) != 0) throw Error("Cannot open file " + path);
    return bytes;
}

void writeWholeFile(const std::string& path, const std::string& bytes) {
    if (posix::replaceFile(path, bytes) != 0) throw Error("Cannot create file " + path);
}

} // namespace pelunar
