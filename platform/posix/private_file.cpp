#include "platform/private_file.h"

#include <sys/stat.h>

namespace pelunar {

bool othersMayAccess(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

} // namespace pelunar
