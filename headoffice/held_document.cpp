#include "headoffice/held_document.h"

#include <nlohmann/json.hpp>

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

std::string statusWithHeld(const std::string& status, const RatesDocument* held, const std::string& now) {
    nlohmann::json told = nlohmann::json::parse(status, nullptr, false);
    if (!held) {
        // A status kept to be sent later may have been told while one was held.
        if (!told.is_object() || !told.contains("pending")) return status;
        told.erase("pending");
        return told.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (!told.is_object())
        told = {{"issued", ""}, {"applied", now}, {"result", "pending"}, {"problems", nlohmann::json::array()},
                {"boards", nlohmann::json::array()}};
    told["pending"] = {{"issued", held->issued}, {"effective", held->effective}};
    return told.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace pelunar
