/*
 * Reads the office folder's three lists into an OfficeFiles snapshot and compares two snapshots to
 * tell which lists now hold new bytes. A file that is absent or fails to read holds nothing, and
 * nothing never counts as a change, so a list caught mid-rewrite is taken in on a later read.
 */
#include "presenters/office_files.h"

#include "files/office_lists.h"
#include "files/office_paths.h"
#include "headoffice/applied_record.h"
#include "headoffice/follow_state.h"
#include "headoffice/follower.h"
#include "office/intended_rates.h"
#include "platform/error.h"
#include "platform/file_io.h"

namespace pelunar {

std::optional<std::string> readOfficeFile(const std::string& folder, const char* name) {
    const std::string path = officeFilePath(folder, name);
    if (!fileExists(path)) return std::nullopt;
    try {
        return readWholeFile(path);
    } catch (const Error&) {
        // Being replaced, or locked by its writer: taken in at the next change.
        return std::nullopt;
    }
}

namespace {

// True only when the file is readable now and its bytes differ from before: absent before and
// present now counts as changed, while present before and absent now does not.
bool changed(const std::optional<std::string>& before, const std::optional<std::string>& now) {
    return now.has_value() && before != now;
}

} // namespace

OfficeFiles readOfficeFiles(const std::string& folder) {
    return {readOfficeFile(folder, kCurrencyListFile), readOfficeFile(folder, kDefaultRatesFile), readOfficeFile(folder, kBoardListFile)};
}

std::vector<const char*> officeFilesFollowed() {
    return {kCurrencyListFile, kDefaultRatesFile, kBoardListFile, kIntendedRatesFile,
            kFollowStateFile,  kLastAppliedFile,  kFollowLockFile};
}

OfficeChange changesBetween(const OfficeFiles& before, const OfficeFiles& now) {
    return {changed(before.currencies, now.currencies), changed(before.rates, now.rates),
            changed(before.boards, now.boards)};
}

} // namespace pelunar
