/*
 * Records each publication of rates, the documents made from it for each office, and each office's
 * outcome, then reads them back for sending, status matching and display. record writes a
 * publication with one document and one outcome row per planned document, and recordRenewal adds
 * more documents to an existing publication. unsent and markSent drive delivery: only an office's
 * newest document is offered, and sending it marks older unsent ones with 0. noteStatus matches an
 * office's reported status to documents by their issued text and reports the outcomes it changed.
 * find, latest and rateHistory build the views.
 */
#include "hq/publications.h"

#include <nlohmann/json.hpp>

#include "text/cp1251.h"
#include "text/cp1251_literal.h"

namespace pelunar::hq {

namespace {

using nlohmann::json;

// documentFrom reads these columns by index, so their order matters. The last column is the
// earliest positive sent time among that office's documents of the same publication, and it is
// null while none has gone out.
constexpr const char* kDocumentColumns =
    "SELECT d.id, d.publication, d.office, d.issued, d.issued_ms, d.expires, d.expires_ms, p.effective_ms, d.payload, "
    "d.made_ms, d.sent_ms, (SELECT MIN(f.sent_ms) FROM documents f WHERE f.publication = d.publication AND "
    "f.office = d.office AND f.sent_ms > 0) FROM documents d JOIN publications p ON p.id = d.publication ";

// Each office's newest document: a later publication's documents are always issued
// later than any before them to that office.
constexpr const char* kNewest =
    "d.issued_ms = (SELECT MAX(x.issued_ms) FROM documents x WHERE x.office = d.office) ";

// A sent_ms of 0 (passed over) and a NULL one both leave sent empty.
StoredDocument documentFrom(Statement& row) {
    StoredDocument d;
    d.id = row.integer(0);
    d.publication = row.integer(1);
    d.office = row.text(2);
    d.issued = row.text(3);
    d.issuedAt = row.integer(4);
    d.expires = row.text(5);
    d.expiresAt = row.integer(6);
    d.effectiveAt = row.optionalInteger(7);
    d.payload = row.text(8);
    d.made = row.integer(9);
    if (const auto sent = row.optionalInteger(10); sent && *sent > 0) d.sent = sent;
    d.firstSent = row.optionalInteger(11);
    return d;
}

// The shared column list is followed by `where`. When office is given it is bound as the first
// parameter, so `where` refers to it as ?1.
std::vector<StoredDocument> documents(Database& db, const std::string& where, const std::string& office = {}) {
    Transaction transaction(db, Transaction::Kind::Read);
    Statement rows = db.prepare(std::string(kDocumentColumns) + where);
    if (!office.empty()) rows.with(office);
    std::vector<StoredDocument> found;
    while (rows.step()) found.push_back(documentFrom(rows));
    return found;
}

// Joins with "; " and has no length bound of its own.
std::string problemsText(const std::vector<std::string>& problems) {
    std::string text;
    for (const auto& p : problems) text += (text.empty() ? "" : "; ") + p;
    return text;
}

} // namespace

// Rates are held in CP1251 and stored as UTF-8 JSON rows of [name, buy, sell]; ratesFromJson
// reverses this.
std::string ratesJson(const std::vector<RateText>& rates) {
    json rows = json::array();
    for (const auto& r : rates)
        rows.push_back(json::array({cp1251::toUtf8(r.name), cp1251::toUtf8(r.buy), cp1251::toUtf8(r.sell)}));
    return rows.dump();
}

std::vector<RateText> ratesFromJson(const std::string& text) {
    std::vector<RateText> rates;
    // The parse does not throw. Anything but an array gives no rates, and rows of the wrong shape
    // are skipped without failing the rest.
    const json rows = json::parse(text, nullptr, false);
    if (!rows.is_array()) return rates;
    for (const auto& r : rows)
        if (r.is_array() && r.size() == 3 && r[0].is_string() && r[1].is_string() && r[2].is_string())
            rates.push_back({cp1251::fromUtf8(r[0].get<std::string>()), cp1251::fromUtf8(r[1].get<std::string>()),
                             cp1251::fromUtf8(r[2].get<std::string>())});
    return rates;
}

// Publication, documents and outcomes are written in one transaction. Outcome rows get only
// publication and office, so they start from the table's own defaults. An empty key is stored as
// NULL, and find and latest read it back as empty.
std::int64_t Publications::record(const PublicationPlan& plan) {
    Transaction transaction(db_);
    db_.prepare("INSERT INTO publications (user, time_ms, rates, effective, effective_ms, valid_hours, key) "
                "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .with(plan.user, plan.time, ratesJson(plan.rates), plan.effective, plan.effectiveAt, plan.validHours,
              plan.key.empty() ? std::nullopt : std::optional(plan.key))
        .run();
    // Read before the document inserts, which would replace the last inserted id.
    const std::int64_t id = db_.lastInsertId();
    // Prepared once and rebound for each document.
    Statement document = db_.prepare("INSERT INTO documents (publication, office, issued, issued_ms, expires, "
                                     "expires_ms, payload, made_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    Statement outcome = db_.prepare("INSERT INTO outcomes (publication, office) VALUES (?, ?)");
    for (const auto& d : plan.documents) {
        // Every first document's made_ms is the publication's time, and fillSummary counts any
        // later made_ms as a renewal.
        document.with(id, d.office, d.issued, d.issuedAt, d.expires, d.expiresAt, d.payload, plan.time).run();
        outcome.with(id, d.office).run();
    }
    transaction.commit();
    return id;
}

// Adds documents made at `now` and no outcome rows, so the outcomes written by record go on
// tracking the publication.
void Publications::recordRenewal(std::int64_t publication, const std::vector<PlannedDocument>& renewed, Millis now) {
    Transaction transaction(db_);
    Statement document = db_.prepare("INSERT INTO documents (publication, office, issued, issued_ms, expires, "
                                     "expires_ms, payload, made_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (const auto& d : renewed)
        document.with(publication, d.office, d.issued, d.issuedAt, d.expires, d.expiresAt, d.payload, now).run();
    transaction.commit();
}

// Returns each office's newest document not yet sent, in insertion order.
std::vector<StoredDocument> Publications::unsent() {
    return documents(db_, std::string("WHERE d.sent_ms IS NULL AND ") + kNewest + "ORDER BY d.id");
}

void Publications::markSent(const std::vector<std::int64_t>& sent, Millis now) {
    Transaction transaction(db_);
    Statement mark = db_.prepare("UPDATE documents SET sent_ms = ? WHERE id = ?");
    // What a newer document overtook before it went out never goes: 0 says so.
    Statement passOver = db_.prepare("UPDATE documents SET sent_ms = 0 WHERE sent_ms IS NULL AND office = "
                                     "(SELECT office FROM documents WHERE id = ?1) AND issued_ms < "
                                     "(SELECT issued_ms FROM documents WHERE id = ?1)");
    // For each id the sent time is set first, then older unsent documents of that office get 0. If
    // documents issued at 10 and 20 are both unsent and 20 goes out, 10 becomes 0.
    for (const auto id : sent) {
        mark.with(now, id).run();
        passOver.with(id).run();
    }
    transaction.commit();
}

std::vector<StoredDocument> Publications::currentDocuments() {
    return documents(db_, std::string("WHERE ") + kNewest + "ORDER BY d.office");
}

// Returns the newest document by issued time, sent or not.
std::optional<StoredDocument> Publications::currentDocument(const std::string& office) {
    auto found = documents(db_, "WHERE d.office = ?1 ORDER BY d.issued_ms DESC LIMIT 1", office);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Lists the offices whose current document belongs to a publication made by `user`.
std::set<std::string> Publications::officesPublishedBy(const std::string& user) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement rows = db_.prepare(std::string("SELECT DISTINCT d.office FROM documents d JOIN publications p ON p.id = "
                                             "d.publication WHERE p.user = ? AND ") + kNewest);
    rows.with(user);
    std::set<std::string> offices;
    while (rows.step()) offices.insert(rows.text(0));
    return offices;
}

// A missing publication gives none, and stored rates that do not parse give an empty list.
std::optional<std::vector<RateText>> Publications::ratesOf(std::int64_t id) {
    Statement row = db_.prepare("SELECT rates FROM publications WHERE id = ?");
    row.with(id);
    if (!row.step()) return std::nullopt;
    return ratesFromJson(row.text(0));
}

// Matches the issued text exactly and returns the first row the query yields.
std::optional<StoredDocument> Publications::documentIssued(const std::string& office, const std::string& issued) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement row = db_.prepare(std::string(kDocumentColumns) + "WHERE d.office = ? AND d.issued = ?");
    row.with(office, issued);
    if (!row.step()) return std::nullopt;
    return documentFrom(row);
}

// Nothing happens when there is no outcome row for the pair, or when result and reason are
// unchanged. So time_ms keeps the moment of the last real change, and `changes` lists only real
// changes.
void Publications::setOutcome(std::int64_t publication, const OfficeOutcome& outcome,
                              std::vector<OutcomeChange>& changes) {
    Statement current = db_.prepare("SELECT result, reason FROM outcomes WHERE publication = ? AND office = ?");
    current.with(publication, outcome.office);
    if (!current.step()) return;
    if (current.text(0) == outcome.result && current.optionalText(1) == outcome.reason) return;
    db_.prepare("UPDATE outcomes SET result = ?, reason = ?, time_ms = ? WHERE publication = ? AND office = ?")
        .with(outcome.result, outcome.reason, outcome.time, publication, outcome.office)
        .run();
    changes.push_back({publication, outcome});
}

std::vector<OutcomeChange> Publications::noteStatus(const std::string& office, const OfficeStatus& status,
                                                    Millis now) {
    std::vector<OutcomeChange> changes;
    Transaction transaction(db_);
    const auto outcomeOf = [&](std::int64_t publication) {
        Statement row = db_.prepare("SELECT result FROM outcomes WHERE publication = ? AND office = ?");
        row.with(publication, office);
        return row.step() ? row.text(0) : std::string();
    };
    // Only these results describe a document the office applied; refused, unreadable and anything
    // else leave its outcome alone.
    if (!status.issued.empty() &&
        (status.result == "applied" || status.result == "partial" || status.result == "failed")) {
        if (const auto document = documentIssued(office, status.issued)) {
            std::optional<std::string> reason;
            // The reason stays null when there are no problems, so a cleared problem list differs
            // from the earlier joined text and counts as a change.
            if (!status.problems.empty()) reason = problemsText(status.problems);
            setOutcome(document->publication, {office, status.result, reason, now}, changes);
        }
    }
    if (status.refused && !status.refused->issued.empty()) {
        if (const auto document = documentIssued(office, status.refused->issued)) {
            // A renewal refused does not undo the rates the office applied before it.
            const std::string was = outcomeOf(document->publication);
            // Only an outcome still waiting or already refused takes a refusal.
            if (was == "waiting" || was == "refused")
                setOutcome(document->publication, {office, "refused", status.refused->reason, now}, changes);
        }
    }
    // A pending document only refines a waiting outcome: its reason becomes the fixed prefix
    // followed by the effective time.
    if (status.pending && !status.pending->issued.empty()) {
        if (const auto document = documentIssued(office, status.pending->issued)) {
            if (outcomeOf(document->publication) == "waiting")
                setOutcome(document->publication,
                           {office, "waiting",
                            cp1251::toUtf8("вступит в силу "_cp1251) + status.pending->effective, now},
                           changes);
        }
    }
    transaction.commit();
    return changes;
}

// issued comes from the earliest-issued document and expires from the latest-expiring one. renewed
// is the newest made_ms strictly after the first, so a publication never renewed gets null. Counts
// are keyed by result text.
void Publications::fillSummary(PublicationView& view) {
    Statement times = db_.prepare("SELECT (SELECT issued FROM documents WHERE publication = ?1 ORDER BY issued_ms "
                                  "LIMIT 1), (SELECT expires FROM documents WHERE publication = ?1 ORDER BY "
                                  "expires_ms DESC LIMIT 1), (SELECT MAX(made_ms) FROM documents WHERE publication = "
                                  "?1 AND made_ms > (SELECT MIN(made_ms) FROM documents WHERE publication = ?1))");
    times.with(view.id);
    if (times.step()) {
        view.issued = times.text(0);
        view.expires = times.text(1);
        view.renewed = times.optionalInteger(2);
    }
    Statement counts = db_.prepare("SELECT result, COUNT(*) FROM outcomes WHERE publication = ? GROUP BY result");
    counts.with(view.id);
    while (counts.step()) view.counts[counts.text(0)] = static_cast<int>(counts.integer(1));
}

std::optional<PublicationView> Publications::find(std::int64_t id) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement row = db_.prepare("SELECT id, user, time_ms, rates, effective, key FROM publications WHERE id = ?");
    row.with(id);
    if (!row.step()) return std::nullopt;
    PublicationView view;
    view.id = row.integer(0);
    view.user = row.text(1);
    view.time = row.integer(2);
    view.rates = ratesFromJson(row.text(3));
    view.effective = row.optionalText(4);
    view.key = row.optionalText(5).value_or("");
    fillSummary(view);
    Statement outcomes =
        db_.prepare("SELECT office, result, reason, time_ms FROM outcomes WHERE publication = ? ORDER BY office");
    outcomes.with(id);
    while (outcomes.step())
        view.offices.push_back({outcomes.text(0), outcomes.text(1), outcomes.optionalText(2), outcomes.optionalInteger(3)});
    return view;
}

// Newest publications first, up to `limit`. Summaries are filled only after every listing row has
// been read.
std::vector<PublicationView> Publications::latest(int limit) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement rows =
        db_.prepare("SELECT id, user, time_ms, rates, effective, key FROM publications ORDER BY id DESC LIMIT ?");
    rows.with(limit);
    std::vector<PublicationView> views;
    while (rows.step()) {
        PublicationView view;
        view.id = rows.integer(0);
        view.user = rows.text(1);
        view.time = rows.integer(2);
        view.rates = ratesFromJson(rows.text(3));
        view.effective = rows.optionalText(4);
        view.key = rows.optionalText(5).value_or("");
        views.push_back(std::move(view));
    }
    for (auto& view : views) fillSummary(view);
    return views;
}

// The currency is converted to CP1251 to match stored names. Each publication from `since` on adds
// at most one point, from the first rate with that name, and publications without it add none.
std::vector<RatePoint> Publications::rateHistory(const std::string& currencyUtf8, Millis since) {
    Transaction transaction(db_, Transaction::Kind::Read);
    Statement rows =
        db_.prepare("SELECT id, time_ms, effective, rates FROM publications WHERE time_ms >= ? ORDER BY time_ms, id");
    rows.with(since);
    const std::string name = cp1251::fromUtf8(currencyUtf8);
    std::vector<RatePoint> points;
    while (rows.step())
        for (const auto& rate : ratesFromJson(rows.text(3)))
            if (rate.name == name) {
                points.push_back({rows.integer(0), rows.integer(1), rows.optionalText(2), rate.buy, rate.sell});
                break;
            }
    return points;
}

} // namespace pelunar::hq
