#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "office/journal.h"
#include "office/outcome.h"
#include "office/rate_checks.h"
#include "rates/rates_table.h"

namespace pelunar {

// The rates the head office sends an office: UTF-8 JSON,
//   {"office": "kyiv-1", "issued": "2026-12-16T09:00:00.000+03:00",
//    "expires": "2026-12-19T09:00:00.000+03:00", "rates": [["Доллар США", "92.50", "94.80"], ...]}
// one row per currency in board order, and, for a document scheduled ahead, "effective":
// the moment it is to take effect. "issued" and "rates" are required; "office",
// "expires" and "effective" may be absent (documents of head offices from before
// them), but when present must be of their form. Other members are ignored.
inline constexpr std::size_t kMaxDocumentBytes = 1024 * 1024;
inline constexpr std::size_t kMaxDocumentRows = 255;
inline constexpr std::size_t kMaxDocumentText = 255; // bytes of the Windows-1251 form

struct RatesDocument {
    // The office the document is for, as its ID names the office's topics (UTF-8);
    // empty: the document names none.
    std::string office;
    std::string issued;          // as it came, ISO 8601 with its offset
    std::int64_t issuedAt = 0;   // the same moment: milliseconds since 1970-01-01 UTC
    // When the head office stops vouching for the rates, in the form of `issued`;
    // empty (and no moment): the document names no end.
    std::string expires;
    std::optional<std::int64_t> expiresAt;
    // When a scheduled document takes effect, in the form of `issued`; empty (and no
    // moment): at once.
    std::string effective;
    std::optional<std::int64_t> effectiveAt;
    std::vector<RateText> rates; // Windows-1251
};

// A document read, or the reason it was refused (Russian, Windows-1251).
struct DocumentReading {
    std::optional<RatesDocument> document;
    std::string refusal;
};

// Never throws: whatever the bytes, a document or a refusal.
DocumentReading readRatesDocument(std::string_view utf8);

// The JSON text of `document`, as a head office sends it (and signs it, signed_document.h):
// "office", "issued", "expires", "effective", "rates", in that order; "office",
// "expires" and "effective" only when not empty. Only the texts are written (the
// moments beside them are the reader's); the rates' texts are Windows-1251, the rest
// UTF-8. A head office fills `office` and `expires` for every document: an office that
// trusts its key refuses one without them. What it builds is read back by
// readRatesDocument() as it was meant when every timestamp is of the form instantOf()
// reads (timestampText() writes one).
std::string ratesDocumentJson(const RatesDocument& document);
// The document for `rates` (Windows-1251 texts) issued at `issued`, for no office in
// particular and with no end: the form of head offices from before "office" and
// "expires".
std::string ratesDocumentJson(const std::string& issued, const std::vector<RateText>& rates);

// YYYY-MM-DDTHH:MM:SS, optional fraction, then Z or +HH:MM / -HH:MM: the moment in
// milliseconds since 1970-01-01 UTC, offsets applied. Anything else: none.
std::optional<std::int64_t> instantOf(std::string_view iso8601);
// The offset from UTC, in minutes (east positive), of a timestamp instantOf() reads;
// none for anything else.
std::optional<int> utcOffsetOf(std::string_view iso8601);
// The moment `at` (milliseconds since 1970-01-01 UTC) as the clock of the offset
// `utcOffsetMinutes` shows it, to the millisecond: 2026-12-16T09:00:00.000+03:00.
// Years 0 to 9999.
std::string timestampText(std::int64_t at, int utcOffsetMinutes);

// Whether `document` comes after the one applied last (`lastIssued`, as it came; none
// or an unreadable one: nothing applied yet). Moments are compared, not texts, so an
// office in another time zone than the head office orders documents rightly.
bool isNewerThan(const RatesDocument& document, const std::optional<std::string>& lastIssued);

// What became of a document at the office, as a whole.
enum class DocumentResult {
    Applied, // the lists were written and every stored board took the rates
    Partial, // the lists were written and some stored boards took them, not all
    Failed,  // the lists were written but no board took them (or none is stored)
    Refused, // nothing was written
};
// "applied", "partial", "failed", "refused": the status document's words.
const char* resultWord(DocumentResult result);

// What one board was sent: the rows it shows (as many as its currencies), each value
// cut to its positions as the frame carried them, blanks and all (Windows-1251); and
// whether reading the board back found them there.
struct BoardShown {
    int positions = 0;
    std::vector<RateText> rows;
    bool verified = false;
};

// What the office did with a document, as the status document tells the head office.
struct DocumentStatus {
    std::string issued;  // the document's, as it came (empty when it had none)
    std::string applied; // when the office dealt with it last, ISO 8601 with the offset
    bool refused = false;
    std::vector<std::string> problems; // Windows-1251
    std::vector<BoardResult> boards;
    // The key that signed the document, when it was signed, and whether the office
    // checked that signature against a key it trusts.
    std::string signedBy{};
    bool signatureVerified = false;
    // The document's end, as it came (empty: it named none).
    std::string expires{};
    // Whether the record of what was applied (applied_record.h) could be written: when
    // not, the boards took the rates, but an older document could come back.
    bool recorded = true;
    // Per board (index from 0), what the boards that were sent the rates show.
    std::map<int, BoardShown> shown{};

    DocumentResult result() const;
};

// {"issued": ..., "applied": ..., "result": "applied"|"partial"|"failed"|"refused",
//  "problems": [...], "boards": [{"board": 1, "label": "1", "result": "выполнено"}, ...]}
// where a board that was sent the rates also has "positions", "shown": [[name, buy,
// sell], ...] and "verified": true|false;
// and, for a signed document, "key": "<id>" and "verified": true|false; "expires"
// when the document named its end; "recorded": false when the record could not be
// written.
std::string statusDocumentJson(const DocumentStatus& status);

// A document the office refused, as its status tells the last one.
struct StatusRefusal {
    std::string issued; // the refused document's, as it came; empty when it had none
    std::string time;   // when it was refused, ISO 8601 with the offset
    std::string reason; // Windows-1251
};

// The status an office sends when it refuses a document: the status of the last
// document it applied (`lastApplied`, statusDocumentJson's text; empty when it never
// applied one), untouched, since the boards still show those rates, with the member
//   "refused": {"issued": ..., "time": ..., "reason": ...}
// set. With none applied: {"issued": "", "applied": "", "result": "refused",
// "problems": [the reason], "boards": [], "refused": {...}}.
std::string refusalStatusJson(const std::string& lastApplied, const StatusRefusal& refusal);

// The document's rows as a rates table of names, buy and sell rates: what the window
// would show after loading the files the document is written to.
void fillTable(RatesTable& table, const RatesDocument& document);

} // namespace pelunar
