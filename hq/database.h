#pragma once
// The record's file: SQLite, embedded, through a wrapper of our own that owns every
// handle and binds every value as a parameter, so no text from an office, a user or a
// request ever becomes part of a statement.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace pelunar::hq {

class Statement;

// One connection to the record's file, shared by the service's threads: whoever works
// with it holds its lock (a Transaction does). Failures raise Error with SQLite's own
// words, for the log; the API never shows them.
class Database {
public:
    // Opens the file, making it when it is missing, readable and writable by its owner
    // alone (the log and shared-memory files SQLite keeps beside it take the same
    // permissions); WAL, foreign keys, full sync. Raises Error when it cannot.
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Statements without parameters, one or more.
    void execute(std::string_view sql);
    Statement prepare(std::string_view sql);
    std::int64_t lastInsertId() const;
    int changes() const;
    const std::string& path() const { return path_; }

    std::recursive_mutex& mutex() { return mutex_; }
    // Transactions do not nest in SQLite: only the outermost begins and ends one.
    int& depth() { return depth_; }

    // Raises Error for a result code that is not a success.
    void check(int rc, std::string_view what) const;

private:
    struct Close {
        void operator()(sqlite3* db) const noexcept;
    };
    std::string path_;
    std::unique_ptr<sqlite3, Close> db_;
    std::recursive_mutex mutex_;
    int depth_ = 0;
};

// A prepared statement. Parameters are numbered from 1, columns from 0.
class Statement {
public:
    Statement(Database& db, sqlite3_stmt* statement);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement& bind(int index, bool value) { return bind(index, static_cast<std::int64_t>(value ? 1 : 0)); }
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::nullopt_t);
    template <typename T>
    Statement& bind(int index, const std::optional<T>& value) {
        return value ? bind(index, *value) : bind(index, std::nullopt);
    }
    // Ready to run again, with no parameter bound.
    void reset();
    // Every parameter in order, after a reset: a statement can be run again with others.
    template <typename... Values>
    Statement& with(const Values&... values) {
        reset();
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // The next row: true when there is one.
    bool step();
    // Runs a statement that returns no rows.
    void run();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;

private:
    Database& db_;
    sqlite3_stmt* statement_;
};

// BEGIN IMMEDIATE ... COMMIT, holding the database's lock throughout; rolled back
// when it ends without commit() (an Error thrown on the way). A read takes one as
// well, so what it reads is one moment's record.
class Transaction {
public:
    // A reader's transaction takes SQLite's write lock only when it writes after all;
    // a writer's takes it at once, so two writers never deadlock on the upgrade.
    enum class Kind { Read, Write };
    explicit Transaction(Database& db, Kind kind = Kind::Write);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    Database& db_;
    std::unique_lock<std::recursive_mutex> lock_;
    bool outermost_;
    bool done_ = false;
};

} // namespace pelunar::hq
