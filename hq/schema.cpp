#include "hq/schema.h"

#include <string>

#include "platform/error.h"

namespace pelunar::hq {

namespace {

// Times are milliseconds since 1970-01-01 UTC; a document's own times are kept as it
// says them as well, since an office names a document by its `issued` text.
constexpr const char* kSteps[] = {
    // 1: the registry, users and sessions, publications and what became of them, the
    // offices' statuses and their history, alerts, the audit log.
    R"sql(
CREATE TABLE offices (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL DEFAULT '',
    registered INTEGER NOT NULL DEFAULT 0,
    added_ms INTEGER
);
CREATE TABLE office_groups (
    office TEXT NOT NULL REFERENCES offices(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    PRIMARY KEY (office, name)
);
CREATE TABLE users (
    name TEXT PRIMARY KEY,
    role TEXT NOT NULL CHECK (role IN ('viewer', 'publisher', 'admin')),
    hash TEXT NOT NULL,
    created_ms INTEGER NOT NULL
);
CREATE TABLE sessions (
    token TEXT PRIMARY KEY,
    user TEXT NOT NULL REFERENCES users(name) ON DELETE CASCADE,
    csrf TEXT NOT NULL,
    address TEXT NOT NULL,
    created_ms INTEGER NOT NULL,
    seen_ms INTEGER NOT NULL
);
CREATE TABLE login_failures (
    name TEXT PRIMARY KEY,
    failures INTEGER NOT NULL,
    last_ms INTEGER NOT NULL,
    locked_until_ms INTEGER
);
CREATE TABLE address_failures (
    address TEXT PRIMARY KEY,
    failures INTEGER NOT NULL,
    last_ms INTEGER NOT NULL
);
CREATE TABLE publications (
    id INTEGER PRIMARY KEY,
    user TEXT NOT NULL,
    time_ms INTEGER NOT NULL,
    rates TEXT NOT NULL,
    effective TEXT,
    effective_ms INTEGER,
    valid_hours INTEGER NOT NULL,
    key TEXT
);
CREATE INDEX publications_time ON publications(time_ms);
CREATE TABLE documents (
    id INTEGER PRIMARY KEY,
    publication INTEGER NOT NULL REFERENCES publications(id),
    office TEXT NOT NULL,
    issued TEXT NOT NULL,
    issued_ms INTEGER NOT NULL,
    expires TEXT NOT NULL,
    expires_ms INTEGER NOT NULL,
    payload TEXT NOT NULL,
    made_ms INTEGER NOT NULL,
    sent_ms INTEGER
);
CREATE INDEX documents_office ON documents(office, issued_ms);
CREATE INDEX documents_publication ON documents(publication, office);
CREATE INDEX documents_unsent ON documents(id) WHERE sent_ms IS NULL;
CREATE TABLE outcomes (
    publication INTEGER NOT NULL REFERENCES publications(id),
    office TEXT NOT NULL,
    result TEXT NOT NULL DEFAULT 'waiting',
    reason TEXT,
    time_ms INTEGER,
    PRIMARY KEY (publication, office)
);
CREATE TABLE office_state (
    office TEXT PRIMARY KEY,
    online INTEGER,
    online_ms INTEGER,
    seen_ms INTEGER,
    status TEXT,
    status_ms INTEGER
);
CREATE TABLE status_changes (
    id INTEGER PRIMARY KEY,
    office TEXT NOT NULL,
    time_ms INTEGER NOT NULL,
    kind TEXT NOT NULL,
    status TEXT
);
CREATE INDEX status_changes_office ON status_changes(office, time_ms);
CREATE TABLE alerts (
    id INTEGER PRIMARY KEY,
    office TEXT NOT NULL,
    kind TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT '',
    started_ms INTEGER NOT NULL,
    ended_ms INTEGER
);
CREATE INDEX alerts_open ON alerts(office) WHERE ended_ms IS NULL;
CREATE TABLE audit (
    id INTEGER PRIMARY KEY,
    time_ms INTEGER NOT NULL,
    user TEXT,
    address TEXT,
    action TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT ''
);
-- What was done stays written: the log takes new lines only.
CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit BEGIN SELECT RAISE(ABORT, 'the audit log is append-only'); END;
)sql",
};

// The layout's version is the count of steps, so a step added at the end raises it. A file at
// version n has run exactly the first n steps.
constexpr int kVersions = static_cast<int>(sizeof kSteps / sizeof kSteps[0]);

int storedVersion(Database& db) {
    Statement version = db.prepare("PRAGMA user_version");
    return version.step() ? static_cast<int>(version.integer(0)) : 0;
}

} // namespace

// The number of steps, which is also the value migrate leaves in user_version once it finishes.
int schemaVersion() { return kVersions; }

void migrate(Database& db) {
    for (;;) {
        // Reading the version, running its step and writing the new number share one transaction,
        // committed only after all three, so the stored number always matches the steps run.
        Transaction transaction(db);
        const int version = storedVersion(db);
        // A stored number above the steps known means the file was laid out by a newer program; it
        // is refused with an Error. For example, a stored 2 against 1 known is refused.
        if (version > kVersions)
            throw Error("The record " + db.path() + " was made by a newer pelunar-hq (layout " + std::to_string(version) +
                        ", this one knows up to " + std::to_string(kVersions) + ")");
        // The loop's only normal exit. With one step known, a fresh file takes one pass to reach
        // 1, and the next pass returns here.
        if (version == kVersions) return;
        db.execute(kSteps[version]);
        db.execute("PRAGMA user_version = " + std::to_string(version + 1));
        transaction.commit();
    }
}

} // namespace pelunar::hq
