#include "platform/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/error.h"
#include "platform/posix/unique_fd.h"

namespace pelunar {

bool othersMayAccess(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

void makePrivateFile(const std::string& path) {
    // Made with the owner's bits only, whatever the umask lets through; an existing file
    // is narrowed through the same descriptor, so no other file can be put in its place
    // between the look and the change.
    const posix::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR));
    if (!fd || ::fchmod(fd.get(), S_IRUSR | S_IWUSR) != 0) throw Error("Cannot create file " + path);
}

} // namespace pelunar
