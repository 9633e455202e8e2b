#pragma once
// Making the documents of a publication, and of its renewals: one an office, naming
// it, issued later than anything that office had before, valid for the hours asked,
// signed by the head office's key, and recorded before any of them is sent.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "headoffice/key_files.h"
#include "headoffice/publish.h"
#include "hq/database.h"
#include "hq/publications.h"
#include "hq/times.h"

namespace pelunar::hq {

struct PublishOrder {
    std::string user;
    std::vector<std::string> offices; // registered, each once
    std::vector<RateText> rates;      // checked already (publishProblems)
    std::optional<Millis> effectiveAt;
    int validHours = kDefaultValidHours;
};

class Publisher {
public:
    // `key`: none signs nothing (a record kept for tests of its own). `hourLength`: an
    // hour of validity, shorter only where a test or a demonstration cannot wait for
    // renewals.
    Publisher(Database& db, const SigningKey* key, WallClock clock, Millis hourLength = 3'600'000);

    // Records the publication and its documents; its number. Raises Error when the
    // record cannot be written (nothing is then sent) or a document cannot be signed.
    std::int64_t publish(const PublishOrder& order);
    // Each registered office's current document past two thirds of its validity,
    // signed again with the same rates and a new issue and expiry, recorded. The
    // offices renewed.
    std::vector<std::string> renewDue();

    Millis hourLength() const { return hourLength_; }

private:
    // Later than both the last document to that office and the one it says it applied.
    Millis issueTimeFor(const std::string& office, Millis now);
    PlannedDocument make(const std::string& office, Millis issuedAt, Millis validity,
                         const std::optional<Millis>& effectiveAt, const std::vector<RateText>& rates);

    Database& db_;
    const SigningKey* key_;
    WallClock clock_;
    Millis hourLength_;
    // A publication and a renewal each take "later than the last": one at a time.
    std::mutex making_;
};

} // namespace pelunar::hq
