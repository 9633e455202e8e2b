// The record's file: its permissions, its layout's number, and what it refuses.
#include <sys/stat.h>

#include "hq/audit.h"
#include "platform/error.h"
#include "record_rig.h"

namespace pelunar::hq::test {
namespace {

// Only the permission bits are returned. A failed stat fails the test and leaves a zero mode.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

using Record = RecordRig;

TEST_F(Record, TheFileAndTheFilesBesideItAreTheOwnersAlone) {
    // Writing a line makes the record create its write-ahead log and shared-memory files beside
    // it, and their modes are checked too.
    AuditLog(db).append(kMorning, "anna", "127.0.0.1", "login", "");
    for (const char* name : {"hq.db", "hq.db-wal", "hq.db-shm"})
        EXPECT_EQ(modeOf(folder.file(name)), 0600u) << name;
}

TEST_F(Record, AFileOthersCouldReadIsNarrowedWhenOpened) {
    // An empty file left readable by group and others stands for a record made before narrowing.
    folder.write("old.db", "");
    ::chmod(folder.file("old.db").c_str(), 0644);
    Database opened(folder.file("old.db"));
    EXPECT_EQ(modeOf(folder.file("old.db")), 0600u);
}

TEST_F(Record, OpenedAgainItKeepsItsLayoutAndWhatItHolds) {
    AuditLog(db).append(kMorning, "anna", "127.0.0.1", "login", "");
    Database again(folder.file("hq.db"));
    // Migrating a record already at the current layout changes neither its version nor its
    // content.
    migrate(again);
    Statement version = again.prepare("PRAGMA user_version");
    ASSERT_TRUE(version.step());
    EXPECT_EQ(version.integer(0), schemaVersion());
    EXPECT_EQ(AuditLog(again).latest(10, std::nullopt).size(), 1u);
}

TEST_F(Record, AFileFromANewerProgramIsRefused) {
    // A user_version above what this program knows makes migrate throw.
    db.execute("PRAGMA user_version = 99");
    EXPECT_THROW(migrate(db), Error);
}

TEST_F(Record, TheAuditLogTakesNewLinesOnly) {
    AuditLog(db).append(kMorning, "anna", "127.0.0.1", "login", "");
    // The audit table takes inserts but refuses updates and deletes.
    EXPECT_THROW(db.execute("UPDATE audit SET user = 'boris'"), Error);
    EXPECT_THROW(db.execute("DELETE FROM audit"), Error);
    EXPECT_EQ(AuditLog(db).latest(10, std::nullopt).at(0).user, "anna");
}

// The Transaction is destroyed without a commit while the exception unwinds, so the append is
// rolled back.
TEST_F(Record, AFailedTransactionLeavesNothingBehind) {
    try {
        Transaction transaction(db);
        AuditLog(db).append(kMorning, "anna", std::nullopt, "login", "");
        throw Error("the disk is full");
    } catch (const Error&) {
    }
    EXPECT_TRUE(AuditLog(db).latest(10, std::nullopt).empty());
}

TEST_F(Record, AFullDiskIsAnErrorAndTheRecordStaysReadable) {
    AuditLog(db).append(kMorning, "anna", std::nullopt, "login", "");
    // No page beyond those in use: SQLite answers as it does on a full disk.
    Statement pages = db.prepare("PRAGMA page_count");
    ASSERT_TRUE(pages.step());
    // Capping max_page_count at the pages already in use makes any write that needs a new page
    // fail.
    db.execute("PRAGMA max_page_count = " + std::to_string(pages.integer(0)));
    EXPECT_THROW(
        {
            for (int i = 0; i < 1000; ++i) AuditLog(db).append(kMorning, "anna", std::nullopt, "login", std::string(500, 'x'));
        },
        Error);
    // Failed appends leave the earlier line readable.
    EXPECT_FALSE(AuditLog(db).latest(1, std::nullopt).empty());
}

TEST_F(Record, TextsAreBoundNeverPartOfTheStatement) {
    // The text is stored and matched byte for byte, so it went in as a bound value, not as part of
    // the SQL.
    const std::string hostile = "x'); DROP TABLE audit; --";
    AuditLog(db).append(kMorning, hostile, hostile, "login", hostile);
    const auto entries = AuditLog(db).latest(10, hostile);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].detail, hostile);
}

} // namespace
} // namespace pelunar::hq::test
