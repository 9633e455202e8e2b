#pragma once
// A record of its own for each test, in a folder that goes with it.
#include <gtest/gtest.h>

#include "hq/database.h"
#include "hq/passwords.h"
#include "hq/schema.h"
#include "temp_folder.h"

namespace pelunar::hq::test {

// Hashes a test can afford by the dozen; the stored parameters say what was used.
inline constexpr ScryptCost kQuickCost{16, 1, 1};

// 2026-12-16T09:00:00Z.
inline constexpr Millis kMorning = 1797411600000;

// From now on the record takes no write, as a file on a disk gone read-only or full
// takes none.
inline void refuseWrites(Database& db) {
    const std::lock_guard lock(db.mutex());
    db.execute("PRAGMA query_only = ON");
}

struct RecordRig : ::testing::Test {
    pelunar::test::TempFolder folder;
    Database db{folder.file("hq.db")};
    RecordRig() { migrate(db); }
};

} // namespace pelunar::hq::test
