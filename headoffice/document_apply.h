#pragma once
#include <set>
#include <string>
#include <vector>

#include "headoffice/applied_record.h"
#include "headoffice/rates_document.h"
#include "link/status_line.h"
#include "office/all_boards.h"
#include "office/journal.h"

namespace pelunar {

struct AppliedDocument {
    DocumentStatus status;
    std::vector<std::string> journalFailures; // the system's words; nothing stopped for them
    // Refused because an office file could not be read or written (a full disk, a file
    // held by another program), not for what the document says: worth trying again.
    bool filesFailed = false;
    // True when every stored board took the rates and one at least was reached.
    bool boardsDone() const { return status.result() == DocumentResult::Applied; }
    // The boards that did not take the rates for a reason another try may mend: the
    // port, the line or the board itself (indices from 0).
    std::set<int> owedBoards() const;
};

// Applies a document in the office folder: the checks of every stored board of the
// board list; then valuts.txt and default.txt replaced together, each in the encoding
// it was found in; then every board (the all-boards rules, verify where its settings
// ask), journalled as documents. Problems found by the checks, or a list that cannot
// be read or written, refuse the document: then no file and no board is written.
// `appliedAt` is the status document's time. Never throws for the office's files: a
// failure is a refusal with the reason, in Russian, naming the file.
AppliedDocument applyRatesDocument(const RatesDocument& document, const std::string& folder,
                                   const std::string& appliedAt, Journal& journal,
                                   const BackendsFactory& makeBackends, StatusLine& status);

// Writes `document` again to the listed boards of the board list alone (indices from
// 0), as applyRatesDocument writes every board; the lists are not touched. The status
// holds those boards' results alone. Never throws: a board list that cannot be read
// fails every listed board with the reason.
AppliedDocument writeOwedBoards(const RatesDocument& document, const std::set<int>& boards,
                                const std::string& folder, const std::string& appliedAt, Journal& journal,
                                const BackendsFactory& makeBackends, StatusLine& status);

// The status of a document refused before anything was looked at: not a document,
// or one the office cannot take.
DocumentStatus refusedDocument(const std::string& issued, const std::string& appliedAt, const std::string& reason);

// A file error of the platform's ("Cannot open file PATH", "Cannot create file PATH")
// in the Russian of the status documents, naming the file; any other text as it is.
std::string officeFileProblem(const std::string& what);

} // namespace pelunar
