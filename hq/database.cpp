#include "hq/database.h"

#include <sqlite3.h>

#include "platform/error.h"
#include "platform/private_file.h"

namespace pelunar::hq {

namespace {

// Another process holding the file (a second service started by mistake, the sqlite3
// shell) is waited for this long before a write gives up.
constexpr int kBusyTimeoutMs = 5000;

} // namespace

void Database::Close::operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }

Database::Database(const std::string& path) : path_(path) {
    // The file exists, the owner's alone, before SQLite writes a hash or a session into
    // it; SQLite gives the log files it makes beside it the same permissions.
    makePrivateFile(path);
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
    db_.reset(db);
    if (rc != SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        throw Error("Cannot open the record " + path + ": " + why);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // WAL: readers never wait for the writer. FULL: a commit is on disk before anything
    // the record says was recorded goes out to an office.
    execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; PRAGMA foreign_keys = ON;");
    Statement mode = prepare("PRAGMA journal_mode");
    if (!mode.step() || mode.text(0) != "wal") throw Error("Cannot open the record " + path + ": WAL is not available");
}

Database::~Database() = default;

void Database::check(int rc, std::string_view what) const {
    if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
    throw Error("The record " + path_ + ": " + std::string(what) + ": " + sqlite3_errmsg(db_.get()) + " (" +
                sqlite3_errstr(rc) + ")");
}

void Database::execute(std::string_view sql) {
    const std::string text(sql);
    char* message = nullptr;
    const int rc = sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message);
    const std::string said = message ? message : "";
    sqlite3_free(message);
    if (rc != SQLITE_OK)
        throw Error("The record " + path_ + ": " + (said.empty() ? std::string(sqlite3_errstr(rc)) : said));
}

Statement Database::prepare(std::string_view sql) {
    sqlite3_stmt* statement = nullptr;
    check(sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &statement, nullptr), "prepare");
    return Statement(*this, statement);
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_.get()); }

int Database::changes() const { return sqlite3_changes(db_.get()); }

Statement::Statement(Database& db, sqlite3_stmt* statement) : db_(db), statement_(statement) {}

Statement::~Statement() { sqlite3_finalize(statement_); }

Statement::Statement(Statement&& other) noexcept : db_(other.db_), statement_(other.statement_) {
    other.statement_ = nullptr;
}

void Statement::reset() {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

Statement& Statement::bind(int index, std::int64_t value) {
    db_.check(sqlite3_bind_int64(statement_, index, value), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
    db_.check(sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
    return *this;
}

Statement& Statement::bind(int index, std::nullopt_t) {
    db_.check(sqlite3_bind_null(statement_, index), "bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // The statement can run again after a failure: a later step resets it.
    sqlite3_reset(statement_);
    db_.check(rc, "step");
    return false;
}

void Statement::run() {
    while (step()) {
    }
}

bool Statement::isNull(int column) const { return sqlite3_column_type(statement_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(statement_, column); }

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> Statement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

Transaction::Transaction(Database& db, Kind kind) : db_(db), lock_(db.mutex()), outermost_(db.depth() == 0) {
    if (outermost_) db_.execute(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
    ++db_.depth();
}

Transaction::~Transaction() {
    --db_.depth();
    if (outermost_ && !done_) {
        try {
            db_.execute("ROLLBACK");
        } catch (const Error&) {
            // SQLite has rolled back already when a statement failed that way (a full
            // disk); nothing is left to undo.
        }
    }
}

void Transaction::commit() {
    // A commit that fails (a full disk) leaves the transaction to the destructor's
    // rollback.
    if (outermost_) db_.execute("COMMIT");
    done_ = true;
}

} // namespace pelunar::hq
