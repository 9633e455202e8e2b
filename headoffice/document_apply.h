#pragma once
#include <optional>
#include <string>
#include <vector>

#include "link/status_line.h"
#include "office/all_boards.h"
#include "office/journal.h"
#include "headoffice/rates_document.h"

namespace pelunar {

// Where the follower remembers the `issued` of the last document it applied, in the
// office folder beside the lists.
inline constexpr const char* kLastAppliedFile = ".pelunar-applied";

// The `issued` of the last document applied in `folder` (empty: the working
// directory), or none when none was. Raises Error when the file is there but unreadable.
std::optional<std::string> lastAppliedIssued(const std::string& folder);
// Replaces the record whole or not at all; raises Error when it cannot.
void rememberApplied(const std::string& folder, const std::string& issued);

struct AppliedDocument {
    DocumentStatus status;
    std::vector<std::string> journalFailures; // the system's words; nothing stopped for them
    // True when every stored board took the rates and one at least was reached.
    bool boardsDone() const;
};

// Applies a document in the office folder: the checks of every stored board of the
// board list; then valuts.txt and default.txt rewritten, each in the encoding it was
// found in; then every board (the all-boards rules, verify where its settings ask),
// journalled as documents. Problems found by the checks, or a list that cannot be read
// or written, refuse the document: then no file and no board is written. `appliedAt`
// is the status document's time. Never throws for the office's files: a failure is a
// refusal with the reason.
AppliedDocument applyRatesDocument(const RatesDocument& document, const std::string& folder,
                                   const std::string& appliedAt, Journal& journal,
                                   const BackendsFactory& makeBackends, StatusLine& status);

// The status of a document refused before anything was looked at: not a document,
// or one the office cannot take.
DocumentStatus refusedDocument(const std::string& issued, const std::string& appliedAt, const std::string& reason);

} // namespace pelunar
