#pragma once
#include "hq/database.h"

namespace pelunar::hq {

// The record's layout, numbered in the file itself (PRAGMA user_version): each step
// from one number to the next runs once, in a transaction of its own, when the service
// or a command opens the file. A file from a newer program is refused, not guessed at.
int schemaVersion();
void migrate(Database& db);

} // namespace pelunar::hq
