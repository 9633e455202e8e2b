#include "headoffice/held_document.h"

#include "files/office_paths.h"
#include "platform/file_io.h"

namespace pelunar {

bool takesEffectLater(const RatesDocument& document, std::int64_t now) {
    return document.effectiveAt && *document.effectiveAt > now;
}

void keepHeldDocument(const std::string& folder, const std::optional<std::string>& payload) {
    // Written whole or not at all: a half-written document would be refused at the next
    // start, and its boards would miss their time.
    writeWholeFile(officeFilePath(folder, kHeldDocumentFile), payload.value_or(""));
}

std::optional<std::string> readHeldDocument(const std::string& folder) {
    const std::string path = officeFilePath(folder, kHeldDocumentFile);
    if (!fileExists(path)) return std::nullopt;
    std::string payload = readWholeFile(path);
    if (payload.empty()) return std::nullopt;
    return payload;
}

} // namespace pelunar
