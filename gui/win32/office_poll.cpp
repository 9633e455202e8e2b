#include "gui/win32/office_poll.h"

#include "files/office_lists.h"
#include "files/office_paths.h"

namespace pelunar::win32 {

bool OfficePoll::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && size == other.size && written.dwLowDateTime == other.written.dwLowDateTime &&
           written.dwHighDateTime == other.written.dwHighDateTime;
}

OfficePoll::OfficePoll(std::string folder) : folder_(std::move(folder)), last_(look()) {}

std::array<OfficePoll::Stamp, 3> OfficePoll::look() const {
    std::array<Stamp, 3> stamps{};
    const char* const names[] = {kCurrencyListFile, kDefaultRatesFile, kBoardListFile};
    for (std::size_t i = 0; i < stamps.size(); ++i) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExA(officeFilePath(folder_, names[i]).c_str(), GetFileExInfoStandard, &data))
            continue;
        stamps[i].exists = true;
        stamps[i].written = data.ftLastWriteTime;
        stamps[i].size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return stamps;
}

bool OfficePoll::changed() {
    const std::array<Stamp, 3> now = look();
    if (now == last_) return false;
    last_ = now;
    return true;
}

} // namespace pelunar::win32
