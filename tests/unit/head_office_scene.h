#pragma once
// The office folder as the head office's follower leaves it, for the window's tests.
#include <string>

#include "headoffice/applied_record.h"
#include "headoffice/follow_state.h"
#include "office/intended_rates.h"
#include "office/journal.h"
#include "platform/local_timestamp.h"
#include "temp_folder.h"

namespace pelunar::test {

// Today at hh:mm by this computer's clock, as a document's `issued` would say it.
inline std::string todayAt(int hour, int minute) {
    LocalTimestamp t = localTimestampNow();
    t.hour = hour;
    t.minute = minute;
    t.second = 0;
    return iso8601(t);
}

// What the follower leaves in the folder once it applied a document issued at `issued`
// to `took` of `boards` boards: the lists, the office's intended rates, its own record
// and the state the window's bar reads.
inline void headOfficeApplied(const TempFolder& folder, const std::string& issued, int took = 3, int boards = 3) {
    folder.write("valuts.txt", "USD\r\nEUR\r\n");
    folder.write("default.txt", "93.00\r\n95.00\r\n100.00\r\n102.00\r\n");
    intendForAllBoards(folder.path(), {IntentSource::HeadOffice, issued, issued},
                       {{"USD", "93.00", "95.00"}, {"EUR", "100.00", "102.00"}});
    rememberApplied(folder.path(), issued);
    FollowState state;
    state.applied = issued;
    state.signedBy = "0123456789abcdef";
    state.signatureVerified = true;
    state.boardsTook = took;
    state.boardsSetUp = boards;
    writeFollowState(folder.path(), state);
}

} // namespace pelunar::test
