#pragma once
#include "link/comm_ex_ch.h"
#include "office/outcome.h"
#include "protocol/exchanges.h"
#include "rates/rates_table.h"
#include "protocol/reply_reader.h"

namespace pelunar {

// The rates written to a board, and what became of them.
struct WriteReport {
    Outcome outcome = Outcome::Done;
    bool verified = false; // read back and found equal
    ExchangeNotes notes;   // every exchange's, in order, and the verify's own report
};

// Writes the table to board `boardIndex` as the window's "Записать" does. When the
// board's settings ask for it (Verify=1) or `forceVerify` is set, the board is then
// asked for its rates and the payload it sends must equal the payload written, byte
// for byte; the first difference costs one more write and read, a second one is a
// failure (Mismatch, or NoReply when no complete reply came). The last status text
// of the notes is the write's report, kWriteVerified after a verified one, or the
// failure naming the board.
//
// The settings are loaded once, for the write; the read-back and a second write use
// the ones the first write had, never a later loading. An
// exchange that a stop request cut short, or that it kept from starting, is
// Interrupted, whatever else went wrong with it.
WriteReport writeAndVerify(TCOMMEXCH& link, int boardIndex, const RatesTable& table, bool forceVerify,
                           const ReplyBounds& bounds = {});
// The same for a frame built already from the settings the link holds.
WriteReport writeAndVerify(TCOMMEXCH& link, const RatesFrame& frame, bool forceVerify,
                           const ReplyBounds& bounds = {});

} // namespace pelunar
