#pragma once
// Every publication: who sent which rates to which offices and when, the documents
// made of it (one an office, signed, and again at each renewal), and what became of it
// at each office. Written whole before a document goes out: a document the record
// does not hold is never sent.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hq/database.h"
#include "hq/office_status.h"
#include "hq/times.h"
#include "office/journal.h"

namespace pelunar::hq {

// One office's document, as made and signed.
struct PlannedDocument {
    std::string office;
    std::string issued;
    Millis issuedAt = 0;
    std::string expires;
    Millis expiresAt = 0;
    std::string payload; // what goes on the office's rates topic
};

struct PublicationPlan {
    std::string user;
    Millis time = 0;
    std::vector<RateText> rates; // Windows-1251
    std::optional<std::string> effective;
    std::optional<Millis> effectiveAt;
    int validHours = 72;
    std::string key; // the signing key's id; empty: unsigned
    std::vector<PlannedDocument> documents;
};

struct StoredDocument {
    std::int64_t id = 0;
    std::int64_t publication = 0;
    std::string office;
    std::string issued;
    Millis issuedAt = 0;
    std::string expires;
    Millis expiresAt = 0;
    std::optional<Millis> effectiveAt; // the publication's
    std::string payload;
    Millis made = 0;
    std::optional<Millis> sent;
    // When the publication's first document went to this office: how long the office
    // has been owed these rates, renewals or not.
    std::optional<Millis> firstSent;
};

// "applied", "partial", "failed", "refused", "waiting".
struct OfficeOutcome {
    std::string office;
    std::string result = "waiting";
    std::optional<std::string> reason; // UTF-8
    std::optional<Millis> time;
};

struct PublicationView {
    std::int64_t id = 0;
    std::string user;
    Millis time = 0;
    std::string issued;  // of the first documents
    std::string expires; // of the latest: a renewal moves it on
    std::optional<Millis> renewed;
    std::optional<std::string> effective;
    std::vector<RateText> rates; // Windows-1251
    std::string key;
    std::vector<OfficeOutcome> offices; // filled by find() only
    std::map<std::string, int> counts;  // offices by result
};

struct OutcomeChange {
    std::int64_t publication = 0;
    OfficeOutcome outcome;
};

// One currency's rates in one publication, for a plot over time.
struct RatePoint {
    std::int64_t publication = 0;
    Millis time = 0;
    std::optional<std::string> effective;
    std::string buy;  // Windows-1251
    std::string sell;
};

class Publications {
public:
    explicit Publications(Database& db) : db_(db) {}

    // The publication, its documents and a "waiting" outcome for each office, in one
    // transaction. Its number.
    std::int64_t record(const PublicationPlan& plan);
    // New documents of a publication (a renewal), recorded before they are sent.
    void recordRenewal(std::int64_t publication, const std::vector<PlannedDocument>& documents, Millis now);

    // Documents recorded and not yet sent, each the newest of its office (an older one
    // a newer has overtaken before it went out is passed over), oldest first.
    std::vector<StoredDocument> unsent();
    void markSent(const std::vector<std::int64_t>& documents, Millis now);

    // For each office, the document it should have now: its newest.
    std::vector<StoredDocument> currentDocuments();
    std::optional<StoredDocument> currentDocument(const std::string& office);
    // The document of `office` that `issued` names.
    std::optional<StoredDocument> documentIssued(const std::string& office, const std::string& issued);

    // What a status of `office` says of the publications: the outcomes it changes.
    std::vector<OutcomeChange> noteStatus(const std::string& office, const OfficeStatus& status, Millis now);

    std::optional<PublicationView> find(std::int64_t id);
    // The offices whose current rates `user` published (renewals included): where an
    // alert is that user's own.
    std::set<std::string> officesPublishedBy(const std::string& user);
    // The rates of one publication (Windows-1251), without the rest of it.
    std::optional<std::vector<RateText>> ratesOf(std::int64_t id);
    // The newest first, without each office's outcome.
    std::vector<PublicationView> latest(int limit);
    // One currency's rates (its name in UTF-8) in each publication from `since` on.
    std::vector<RatePoint> rateHistory(const std::string& currencyUtf8, Millis since);

private:
    void setOutcome(std::int64_t publication, const OfficeOutcome& outcome, std::vector<OutcomeChange>& changes);
    void fillSummary(PublicationView& view);

    Database& db_;
};

// The rates as the record keeps them: [["Доллар США", "92.50", "94.80"], ...], UTF-8.
std::string ratesJson(const std::vector<RateText>& rates);
std::vector<RateText> ratesFromJson(const std::string& json);

} // namespace pelunar::hq
