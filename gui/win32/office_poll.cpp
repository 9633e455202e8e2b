/*
 * Takes a snapshot of each followed office file, in the order officeFilesFollowed gives, by
 * existence, size and last write time; changed compares a fresh snapshot with the stored one and
 * keeps the fresh one when they differ.
 */
#include "gui/win32/office_poll.h"

#include "files/office_paths.h"
#include "presenters/office_files.h"

namespace pelunar::win32 {

bool OfficePoll::Stamp::operator==(const Stamp& other) const {
    return exists == other.exists && size == other.size && written.dwLowDateTime == other.written.dwLowDateTime &&
           written.dwHighDateTime == other.written.dwHighDateTime;
}

// The constructor's look is the baseline, so the first changed call reports only what differs
// since construction.
OfficePoll::OfficePoll(std::string folder) : folder_(std::move(folder)), last_(look()) {}

std::vector<OfficePoll::Stamp> OfficePoll::look() const {
    std::vector<Stamp> stamps;
    for (const char* name : officeFilesFollowed()) {
        Stamp& stamp = stamps.emplace_back();
        WIN32_FILE_ATTRIBUTE_DATA data{};
        // A file whose attributes cannot be read keeps its default stamp, so it counts as absent.
        if (!::GetFileAttributesExA(officeFilePath(folder_, name).c_str(), GetFileExInfoStandard, &data)) continue;
        stamp.exists = true;
        stamp.written = data.ftLastWriteTime;
        stamp.size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    }
    return stamps;
}

bool OfficePoll::changed() {
    std::vector<Stamp> now = look();
    if (now == last_) return false;
    last_ = std::move(now);
    return true;
}

} // namespace pelunar::win32
