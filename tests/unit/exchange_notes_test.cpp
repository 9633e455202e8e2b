// What an exchange has for the user comes back with its result, in the order it
// happened; the link's own status line is not written while the exchange runs.
#include "exchange_fixture.h"

#include <optional>
#include <ostream>

#include "office/texts.h"
#include "office/verified_write.h"
#include "office_fakes.h"
#include "protocol/texts.h"
#include "text/cp1251.h"

namespace pelunar {
// Readable in a failure: the kind and the text in UTF-8.
inline void PrintTo(const ExchangeNote& note, std::ostream* out) {
    *out << (note.kind == ExchangeNote::Kind::Status ? "status " : "link error ") << '"'
         << cp1251::toUtf8(note.text) << '"';
}
} // namespace pelunar

namespace pelunar::test {
namespace {

// Picks which of the three exchange calls a case runs.
enum class Exchange { Write, Read, Clock };

struct NotesCase {
    const char* name;
    Exchange exchange;
    // One of the step names the fake port fails on; an empty text fails none.
    const char* failStep;                   // the opening step that fails, or none
    // Empty means the line never stops; 3 means the fourth byte written fails.
    std::optional<std::size_t> writesAfter; // bytes the line takes before it stops
    Bytes reply;
    ExchangeResult result;
    // Expected in full and in order, with texts in Windows-1251.
    ExchangeNotes notes; // Windows-1251
};

ExchangeNote said(const char* utf8) { return statusNote(w(utf8)); }
// Text already in Windows-1251 is wrapped without conversion; a string literal still picks the
// const char* overload above.
ExchangeNote said(std::string_view cp1251) { return statusNote(std::string(cp1251)); }
ExchangeNote failed(const char* utf8) { return linkErrorNote(w(utf8)); }

TEST_F(ExchangeFixture, EveryExchangeReturnsItsNotesInOrderAndLeavesTheStatusLineAlone) {
    // In one case this reply is cut to its first ten bytes, so it loses its last two and the read
    // reports one value taken.
    const Bytes reply = {0x10, 0x81, '1', '2', '3', '4', '5', '6', '7', '8', 0x10, 0xFE};
    // Every case begins with the check of ttyS0, the board's port. The system's words 'kaput' join
    // the link error only when opening itself fails, not when a later step such as 'apply' does. A
    // silent or cut reply still ends Done, with a status note.
    const NotesCase cases[] = {
        {"write done", Exchange::Write, "", {}, {}, ExchangeResult::Done,
         {said("Проверка ttyS0"), said(texts::kWriteDone)}},
        {"write, port does not open", Exchange::Write, "open", {}, {}, ExchangeResult::OpenFailed,
         {said("Проверка ttyS0"), failed("Ошибка связи\nkaput.")}},
        {"write, the line stops mid-frame", Exchange::Write, "", 3, {}, ExchangeResult::WriteFailed,
         {said("Проверка ttyS0"), failed("Ошибка связи")}},
        {"read done", Exchange::Read, "", {}, reply, ExchangeResult::Done,
         {said("Проверка ttyS0"), said(texts::kReadDone)}},
        {"read, port half opens", Exchange::Read, "apply", {}, reply, ExchangeResult::OpenFailed,
         {said("Проверка ttyS0"), failed("Ошибка связи")}},
        {"read, the request is cut", Exchange::Read, "", 1, reply, ExchangeResult::WriteFailed,
         {said("Проверка ttyS0"), failed("Ошибка связи")}},
        {"read, no reply", Exchange::Read, "", {}, {}, ExchangeResult::Done,
         {said("Проверка ttyS0"), said("Табло № 1 не ответило.")}},
        {"read, the reply times out", Exchange::Read, "", {}, Bytes(reply.begin(), reply.begin() + 10),
         ExchangeResult::Done, {said("Проверка ttyS0"), said("Ответ табло № 1 оборван: принято 1 значений.")}},
        {"clock done", Exchange::Clock, "", {}, {}, ExchangeResult::Done,
         {said("Проверка ttyS0"), said(texts::kClockDone)}},
        {"clock, port does not open", Exchange::Clock, "open", {}, {}, ExchangeResult::OpenFailed,
         {said("Проверка ttyS0"), failed("Ошибка связи\nkaput.")}},
        {"clock, the line stops mid-frame", Exchange::Clock, "", 5, {}, ExchangeResult::WriteFailed,
         {said("Проверка ttyS0"), failed("Ошибка связи")}},
    };
    // Board index 0 on ttyS0, at address 1, with one currency and four positions.
    board(0, 1, 1, 4);
    rates({{"27.50", "28.10"}});
    port.fault = PortFault::Other;
    port.faultWords = "kaput";
    // Only the port's script, its written bytes and the status line are reset for each case; its
    // call list and close count carry over.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.failStep = c.failStep;
        port.failWritesAfter = c.writesAfter;
        port.written.clear();
        port.toRead.assign(c.reply.begin(), c.reply.end());
        status.texts.clear();
        // A fresh clock for each case, so the clock exchange reads the script from its first
        // entry.
        ScriptedClock clock;
        clock.times = {{10, 0, 0, 999}, {10, 0, 1, 0}};
        clock.dates = {{2026, 12, 16, 4}};
        ExchangeResult result{};
        ExchangeNotes notes;
        switch (c.exchange) {
        case Exchange::Write: {
            auto r = WriteRates(link, 0, table);
            result = r.result;
            notes = r.notes;
            break;
        }
        case Exchange::Read: {
            auto r = ReadRates(link, 0, table);
            result = r.result;
            notes = r.notes;
            break;
        }
        case Exchange::Clock: {
            auto r = SetBoardClock(link, 0, clock);
            result = r.result;
            notes = r.notes;
            break;
        }
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(notes, c.notes);
        // Notes come back only in the result, and the port is closed after success and failure
        // alike.
        EXPECT_TRUE(status.texts.empty()) << "the exchange wrote to the status line: " << status.last();
        EXPECT_FALSE(link.isPortOpen());
    }
}

// Mode "0" with the adapter present: the adapter's opening texts, built from the fake's
// description Drovix and port COM7, come before the write's own note, and no ttyS0 check is noted.
TEST_F(ExchangeFixture, TheAdapterOpeningsTextsComeFirst) {
    bus.present = true;
    store.keyExists = true;
    store.values[{"ZUNDRAL_0", "COMMMODE"}] = "0";
    const ExchangeReport written = WriteRates(link, 0, table);
    EXPECT_EQ(written.result, ExchangeResult::Done);
    EXPECT_EQ(written.notes, (ExchangeNotes{said(" FT_OK"), said("Используется Drovix -> COM7"),
                                            said(texts::kWriteDone)}));
    EXPECT_TRUE(status.texts.empty());
}

// A silent board makes writeAndVerify write and read back a second time before it gives the
// no-reply verdict; an echo equal to the table ends after one round.
TEST_F(ExchangeFixture, AVerifiedWriteReportsBothExchangesAndTheVerdict) {
    storeBoard(store, 0, "ttyS0", 1, true);
    rates({{"27.50", "28.10"}});
    const Bytes echo = frame({0x10, 0x81}, "27.5028.10");
    struct Case {
        const char* name;
        std::vector<Bytes> replies;
        ExchangeNotes notes;
    };
    const Case cases[] = {
        {"equal at once", {echo},
         {said("Проверка ttyS0"), said(texts::kWriteDone), said("Проверка ttyS0"), said(texts::kWriteVerified)}},
        {"silent twice", {},
         {said("Проверка ttyS0"), said(texts::kWriteDone), said("Проверка ttyS0"), said("Проверка ttyS0"),
          said(texts::kWriteDone), said("Проверка ttyS0"), statusNote(texts::verifyNoReply(0))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port.toRead.clear();
        // Replies are queued back to back, and each read-back takes the next.
        for (const auto& r : c.replies) port.toRead.insert(port.toRead.end(), r.begin(), r.end());
        const WriteReport report = writeAndVerify(link, 0, table, false);
        EXPECT_EQ(report.notes, c.notes);
        EXPECT_TRUE(status.texts.empty());
    }
}

} // namespace
} // namespace pelunar::test
