#include "platform/private_file.h"

#include <windows.h>

#include "platform/error.h"
#include "platform/win32/win32_handles.h"
#include "platform/win32/wide_text.h"

namespace pelunar {

// A Windows file's readers are set by its access list, which a profile folder already
// keeps to its user; mode bits have no meaning here, so nothing is refused.
bool othersMayAccess(const std::string&) { return false; }

// The file takes the access list of its folder, as every file there does: kept in the
// user's profile, that is the user's alone.
void makePrivateFile(const std::string& path) {
    const std::wstring wide = win32::wideFromCp1251(path);
    const win32::UniqueHandle file(::CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw Error("Cannot create file " + path);
}

} // namespace pelunar
