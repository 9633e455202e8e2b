/*
 * Makes each office's rates document and has Publications record it. publish builds a new
 * publication, and renewDue remakes the current documents that have reached two thirds of their
 * validity. Both hold making_ from reading the last issue time until the new documents are
 * recorded, so that two calls cannot pick the same "later than the last" time. issueTimeFor
 * combines what the office reports it applied, read through StatusLog, with the record's current
 * document for it. make builds the document and signs it when there is a key.
 */
#include "hq/publisher.h"

#include <algorithm>

#include "headoffice/rates_document.h"
#include "headoffice/signed_document.h"
#include "hq/status_log.h"
#include "platform/error.h"
#include "platform/local_timestamp.h"
#include "text/cp1251.h"

namespace pelunar::hq {

namespace {

// A document's times as the head office's clock on the wall shows them that day.
std::string timeText(Millis at) { return timestampText(at, localTimestampAt(at).utcOffsetMinutes); }

// Renewed at two thirds of its validity: an office off-line for the last third still
// gets the renewal in time once it is back.
Millis renewalTime(const StoredDocument& d) { return d.issuedAt + (d.expiresAt - d.issuedAt) * 2 / 3; }

} // namespace

// The key is kept as a pointer, not copied, so it must outlive the Publisher; a null key leaves
// documents unsigned.
Publisher::Publisher(Database& db, const SigningKey* key, WallClock clock, Millis hourLength)
    : db_(db), key_(key), clock_(std::move(clock)), hourLength_(hourLength) {}

Millis Publisher::issueTimeFor(const std::string& office, Millis now) {
    // Later than what the office says it applied, as pelunarctl publish issues, and than
    // the last document the record sent it.
    std::optional<Millis> applied;
    // A missing state, a missing status or an issue text that does not parse leaves `applied`
    // empty for issueMoment.
    if (const auto state = StatusLog(db_).state(office); state && state->status) applied = parseTime(state->status->issued);
    Millis issued = issueMoment(now, applied).at;
    // The +1 makes the new issue strictly later even when the clock has not moved. For example, a
    // current issuedAt of 1,000 and an issueMoment of 1,000 give 1,001.
    if (const auto current = Publications(db_).currentDocument(office)) issued = std::max(issued, current->issuedAt + 1);
    return issued;
}

PlannedDocument Publisher::make(const std::string& office, Millis issuedAt, Millis validity,
                                const std::optional<Millis>& effectiveAt, const std::vector<RateText>& rates) {
    // The UTC offset is the one in force at the issue moment, not at `now`.
    RatesDocument document = officeDocument(office, issuedAt, localTimestampAt(issuedAt).utcOffsetMinutes,
                                            std::chrono::milliseconds(validity), rates);
    if (effectiveAt) {
        document.effective = timeText(*effectiveAt);
        document.effectiveAt = effectiveAt;
    }
    PlannedDocument planned{office, document.issued, issuedAt, document.expires, *document.expiresAt,
                            ratesDocumentJson(document)};
    // A refusal to sign throws before anything is recorded, because publish and renewDue record
    // only after every document has been made. The refusal text is Windows-1251 and is converted
    // for the message.
    if (key_) {
        const Signing signing = signDocument(planned.payload, *key_);
        if (!signing.envelope) throw Error("The rates for " + office + " cannot be signed: " + cp1251::toUtf8(signing.refusal));
        planned.payload = *signing.envelope;
    }
    return planned;
}

std::int64_t Publisher::publish(const PublishOrder& order) {
    const std::lock_guard lock(making_);
    // A single `now` serves as the publication's time and as the base of every office's issue
    // time.
    const Millis now = clock_();
    PublicationPlan plan;
    plan.user = order.user;
    plan.time = now;
    plan.rates = order.rates;
    plan.effectiveAt = order.effectiveAt;
    if (order.effectiveAt) plan.effective = timeText(*order.effectiveAt);
    plan.validHours = order.validHours;
    if (key_) plan.key = key_->id;
    // Issue times are worked out per office, so offices of one publication can carry different
    // issued times.
    for (const auto& office : order.offices) {
        const Millis issued = issueTimeFor(office, now);
        plan.documents.push_back(make(office, issued, order.validHours * hourLength_, order.effectiveAt, order.rates));
    }
    return Publications(db_).record(plan);
}

std::vector<std::string> Publisher::renewDue() {
    const std::lock_guard lock(making_);
    const Millis now = clock_();
    // All renewals are gathered, recorded per publication at the end and committed once. A throw
    // from make comes before commit().
    Transaction transaction(db_);
    Publications publications(db_);
    struct Source {
        std::vector<RateText> rates;
        Millis validity = 0;
    };
    std::map<std::int64_t, Source> sources;
    std::map<std::int64_t, std::vector<PlannedDocument>> renewals;
    std::vector<std::string> renewed;
    // Prepared once and bound again for each office.
    Statement registered = db_.prepare("SELECT registered FROM offices WHERE id = ?");
    Statement publication = db_.prepare("SELECT rates, valid_hours FROM publications WHERE id = ?");
    for (const auto& current : publications.currentDocuments()) {
        // A document issued at 0 and expiring at 259,200,000 (72 hours) falls due at 172,800,000,
        // that is, 48 hours in.
        if (renewalTime(current) > now) continue;
        // An office taken out of the registry is no longer the chain's to vouch for.
        registered.with(current.office);
        if (!registered.step() || registered.integer(0) == 0) continue;
        // Caches each publication's rates and validity so that its row is read once however many
        // offices share it. The validity is valid_hours times the current hourLength_.
        auto source = sources.find(current.publication);
        if (source == sources.end()) {
            publication.with(current.publication);
            // An office whose publication row is gone is skipped and not renewed.
            if (!publication.step()) continue;
            source = sources.emplace(current.publication,
                                     Source{ratesFromJson(publication.text(0)), publication.integer(1) * hourLength_})
                         .first;
        }
        const Millis issued = issueTimeFor(current.office, now);
        // The renewal keeps the publication's rates and effective moment, and gets a full validity
        // from its new issue time.
        renewals[current.publication].push_back(
            make(current.office, issued, source->second.validity, current.effectiveAt, source->second.rates));
        renewed.push_back(current.office);
    }
    // One recordRenewal per publication. The returned offices follow the order of
    // currentDocuments.
    for (const auto& [id, documents] : renewals) publications.recordRenewal(id, documents, now);
    transaction.commit();
    return renewed;
}

} // namespace pelunar::hq
