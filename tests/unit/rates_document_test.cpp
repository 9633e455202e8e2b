// The head office's rates document, the office's status document and applying a
// document to the office's files and boards, without a broker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "headoffice/document_apply.h"
#include "headoffice/rates_document.h"
#include "office_fakes.h"
#include "test_support.h"
#include "text/cp1251.h"

namespace pelunar::test {
namespace {

// ---------------------------------------------------------------- reading a document

struct Good {
    const char* name;
    std::string json;
    // Milliseconds since 1970 in UTC, the same form as kMorning.
    std::int64_t issuedAt;
    std::vector<RateText> rates; // UTF-8 here, compared in Windows-1251
};

// Takes the rows by value and returns them with name, buy and sell each passed through w, so
// expectations can be written as readable UTF-8 and compared with what the reader returns.
std::vector<RateText> inCp1251(std::vector<RateText> rates) {
    for (auto& r : rates) r = {w(r.name), w(r.buy), w(r.sell)};
    return rates;
}

class GoodDocument : public ::testing::TestWithParam<Good> {};

// A document that parses must come with an empty refusal. The rows are compared field by field
// with their index streamed, so a failure names the row.
TEST_P(GoodDocument, IsReadWithItsMomentAndRowsInBoardOrder) {
    const auto reading = readRatesDocument(GetParam().json);
    ASSERT_TRUE(reading.document) << cp1251::toUtf8(reading.refusal);
    EXPECT_EQ(reading.refusal, "");
    EXPECT_EQ(reading.document->issuedAt, GetParam().issuedAt);
    const auto expected = inCp1251(GetParam().rates);
    ASSERT_EQ(reading.document->rates.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(reading.document->rates[i].name, expected[i].name) << i;
        EXPECT_EQ(reading.document->rates[i].buy, expected[i].buy) << i;
        EXPECT_EQ(reading.document->rates[i].sell, expected[i].sell) << i;
    }
}

// 2026-12-16T06:00:00Z in milliseconds since 1970.
constexpr std::int64_t kMorning = 1797400800000;

// Each case reaches kMorning by its own route: 09:00 at +03:00 is 06:00 UTC, and 01:30:00.25 at
// -04:30 is 06:00:00.25 UTC, hence kMorning + 250. The last case is 254 letters plus the number
// sign, which is one byte in Windows-1251, so the name is exactly 255 bytes. The comma in "1,5"
// and the empty buy are kept as plain text. Members other than issued and rates are ignored.
INSTANTIATE_TEST_SUITE_P(
    Documents, GoodDocument,
    ::testing::Values(
        Good{"cyrillic_rows", R"({"issued": "2026-12-16T09:00:00+03:00", "rates": [["Доллар США", "92.50", "94.80"], ["Евро", "99.10", "101.30"]]})",
             kMorning, {{"Доллар США", "92.50", "94.80"}, {"Евро", "99.10", "101.30"}}},
        Good{"unknown_members_ignored", R"({"from": "HQ", "issued": "2026-12-16T06:00:00Z", "rates": [["USD", "1", "2"]], "x": [1, {}]})",
             kMorning, {{"USD", "1", "2"}}},
        Good{"west_offset_and_fraction", R"({"rates": [], "issued": "2026-12-16T01:30:00.25-04:30"})", kMorning + 250, {}},
        Good{"texts_of_255_bytes_and_the_number_sign", R"({"issued": "2026-12-16T06:00:00Z", "rates": [[")" +
                 std::string(254, 'A') + R"(№", "", "1,5"]]})",
             kMorning, {{std::string(254, 'A') + "№", "", "1,5"}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct Bad {
    const char* name;
    std::string json;
    const char* reason; // a part of the refusal, UTF-8
};

class BadDocument : public ::testing::TestWithParam<Bad> {};

// Only the absence of a document and a fragment of the refusal are checked, so the wording around
// the fragment may change without failing these cases.
TEST_P(BadDocument, IsRefusedWithItsReason) {
    const auto reading = readRatesDocument(GetParam().json);
    EXPECT_FALSE(reading.document);
    EXPECT_NE(cp1251::toUtf8(reading.refusal).find(GetParam().reason), std::string::npos)
        << cp1251::toUtf8(reading.refusal);
}

// Builds a valid document of count identical rows, with commas only between them. rows(256) is
// therefore one row past the 255 the 256_rows case expects as a limit.
std::string rows(std::size_t count) {
    std::string text = R"({"issued": "2026-12-16T06:00:00Z", "rates": [)";
    for (std::size_t i = 0; i < count; ++i) text += std::string(i ? "," : "") + R"(["USD", "1", "2"])";
    return text + "]}";
}

// The invalid UTF-8 case is refused with the same message as text that is not JSON at all. Control
// characters are reported with their code, row and field. The optional office, expires and
// effective members are refused only when present and malformed. The last case pads a string
// member with kMaxDocumentBytes spaces to push the whole document past the size limit.
INSTANTIATE_TEST_SUITE_P(
    Documents, BadDocument,
    ::testing::Values(
        Bad{"not_json", "{\"issued\": ", "не является объектом JSON"},
        Bad{"not_an_object", R"([["USD", "1", "2"]])", "не является объектом JSON"},
        Bad{"invalid_utf8", "{\"issued\": \"2026-12-16T06:00:00Z\", \"rates\": [[\"\xC4\xEE\", \"1\", \"2\"]]}",
            "не является объектом JSON"},
        Bad{"no_issued", R"({"rates": []})", "нет времени выпуска"},
        Bad{"issued_a_number", R"({"issued": 20261216, "rates": []})", "не строка"},
        Bad{"issued_without_offset", R"({"issued": "2026-12-16T09:00:00", "rates": []})", "ISO 8601"},
        Bad{"issued_february_30", R"({"issued": "2026-02-30T09:00:00+03:00", "rates": []})", "ISO 8601"},
        Bad{"issued_a_date_only", R"({"issued": "2026-12-16", "rates": []})", "ISO 8601"},
        Bad{"no_rates", R"({"issued": "2026-12-16T06:00:00Z"})", "нет списка курсов"},
        Bad{"row_of_two", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["USD", "1", "2"], ["EUR", "1"]]})",
            "Строка 2: не три строки"},
        Bad{"row_with_a_number", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["USD", 1.5, "2"]]})",
            "Строка 1: не три строки"},
        Bad{"no_windows_1251_form", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["人民币", "1", "2"]]})",
            "Строка 1: текст, которого нет в кодировке Windows-1251"},
        Bad{"text_of_256_bytes", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["USD", "1", ")" +
                                    std::string(256, '9') + R"("]]})",
            "длиннее 255"},
        Bad{"256_rows", rows(256), "больше 255 строк"},
        // A line break would give valuts.txt a line more than the rows, and every later
        // currency the rates of another.
        Bad{"name_with_a_line_break", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["Доллар\r\nСША", "1", "2"], ["Евро", "3", "4"]]})",
            "Строка 1: название содержит управляющий символ (код 13)"},
        Bad{"rate_with_a_tab", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["USD", "1", "2"], ["EUR", "3", "4\t"]]})",
            "Строка 2: продажа содержит управляющий символ (код 9)"},
        Bad{"name_with_nul", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["US\u0000D", "1", "2"]]})",
            "Строка 1: название содержит управляющий символ (код 0)"},
        Bad{"name_with_delete", R"({"issued": "2026-12-16T06:00:00Z", "rates": [["USD\u007f", "1", "2"]]})",
            "код 127"},
        Bad{"office_a_number", R"({"office": 7, "issued": "2026-12-16T06:00:00Z", "rates": []})",
            "Адрес офиса (office) не строка"},
        Bad{"office_empty", R"({"office": "", "issued": "2026-12-16T06:00:00Z", "rates": []})", "Адрес офиса (office) пуст"},
        Bad{"expires_a_number", R"({"issued": "2026-12-16T06:00:00Z", "expires": 72, "rates": []})",
            "Срок действия (expires) не строка"},
        Bad{"expires_without_offset", R"({"issued": "2026-12-16T06:00:00Z", "expires": "2026-12-19T06:00:00", "rates": []})",
            "Срок действия (expires) не в виде ISO 8601"},
        Bad{"effective_a_date_only", R"({"issued": "2026-12-16T06:00:00Z", "effective": "2026-12-17", "rates": []})",
            "Время вступления в силу (effective) не в виде ISO 8601"},
        Bad{"over_one_mebibyte", R"({"issued": "2026-12-16T06:00:00Z", "rates": [], "pad": ")" +
                                     std::string(kMaxDocumentBytes, ' ') + R"("})",
            "больше 1 МиБ"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RatesDocument, TheJsonWrittenReadsBackAsTheSameRows) {
    const std::vector<RateText> rates = inCp1251({{"Доллар США", "92.50", "94.80"}, {"Юань \"CNY\"", "12", "13"}});
    const std::string json = ratesDocumentJson("2026-12-16T09:00:00+03:00", rates);
    // The written form is compact, with no spaces and issued before rates. rfind at position 0 is
    // a prefix test, so only the start of the JSON is fixed.
    EXPECT_EQ(json.rfind(R"({"issued":"2026-12-16T09:00:00+03:00","rates":[["Доллар США","92.50","94.80"],)", 0), 0u)
        << json;
    const auto back = readRatesDocument(json);
    ASSERT_TRUE(back.document);
    ASSERT_EQ(back.document->rates.size(), 2u);
    // The quotes inside the second name must survive escaping on the way out and back.
    EXPECT_EQ(back.document->rates[1].name, w("Юань \"CNY\""));
    // The +03:00 offset is honoured on reading: 09:00 there is 06:00 UTC.
    EXPECT_EQ(back.document->issuedAt, kMorning);
}

// With every optional member set, the writer puts them in a fixed order: office, issued, expires,
// effective, rates. The reader keeps both the text and the instant of each.
TEST(RatesDocument, ItsOfficeEndAndStartAreWrittenInReadingOrderAndReadBack) {
    RatesDocument sent;
    sent.office = "kyiv-1";
    sent.issued = "2026-12-16T09:00:00.000+03:00";
    sent.expires = "2026-12-19T09:00:00.000+03:00";
    sent.effective = "2026-12-17T08:00:00.000+03:00";
    sent.rates = inCp1251({{"Доллар США", "92.50", "94.80"}});
    const std::string json = ratesDocumentJson(sent);
    EXPECT_EQ(json, R"({"office":"kyiv-1","issued":"2026-12-16T09:00:00.000+03:00",)"
                    R"("expires":"2026-12-19T09:00:00.000+03:00","effective":"2026-12-17T08:00:00.000+03:00",)"
                    R"("rates":[["Доллар США","92.50","94.80"]]})");
    const auto back = readRatesDocument(json);
    ASSERT_TRUE(back.document) << cp1251::toUtf8(back.refusal);
    EXPECT_EQ(back.document->office, "kyiv-1");
    EXPECT_EQ(back.document->issuedAt, kMorning);
    EXPECT_EQ(back.document->expires, sent.expires);
    // Expiry is three days after issue at the same clock time: 72 hours of 3,600,000 ms each.
    EXPECT_EQ(back.document->expiresAt, kMorning + 72 * 3'600'000);
    EXPECT_EQ(back.document->effective, sent.effective);
    // Taking effect at 08:00 the next day, at the same offset, is 23 hours after the 09:00 issue.
    EXPECT_EQ(back.document->effectiveAt, kMorning + 23 * 3'600'000);

    // A document of a head office from before them names neither.
    const auto old = readRatesDocument(R"({"issued": "2026-12-16T09:00:00+03:00", "rates": []})");
    ASSERT_TRUE(old.document);
    // Absent members read as an empty office and unset instants, not as a refusal.
    EXPECT_EQ(old.document->office, "");
    EXPECT_EQ(old.document->expiresAt, std::nullopt);
    EXPECT_EQ(old.document->effectiveAt, std::nullopt);
}

// timestampText writes an instant as the wall clock of an offset given in minutes, to the
// millisecond. instantOf and utcOffsetOf parse that text back, so each case is checked in both
// directions.
TEST(RatesDocument, TimestampsAreWrittenAsTheClockOfTheirOffsetShowsThemAndReadBackToTheMillisecond) {
    const struct {
        std::int64_t at;
        int offset;
        const char* text;
    } cases[] = {
        {kMorning, 180, "2026-12-16T09:00:00.000+03:00"},
        {kMorning + 1, 0, "2026-12-16T06:00:00.001+00:00"},
        // West of Greenwich, the day before on its clock.
        {kMorning - 7 * 3'600'000 + 999, -270, "2026-12-15T18:30:00.999-04:30"},
        {951'782'400'000 + 86'399'999, 0, "2000-02-29T23:59:59.999+00:00"},
        {0, 0, "1970-01-01T00:00:00.000+00:00"},
        {-1, 60, "1970-01-01T00:59:59.999+01:00"},
    };
    // In the -270 case, kMorning minus 7 hours is 23:00 UTC the day before, and 270 minutes west
    // of that is 18:30, with the 999 ms kept. The -1 case is one millisecond before 1970, which
    // must round down to the previous second before moving an hour east. The fourth case adds one
    // millisecond short of a day, giving the last millisecond of a leap day.
    for (const auto& c : cases) {
        EXPECT_EQ(timestampText(c.at, c.offset), c.text);
        EXPECT_EQ(instantOf(c.text), c.at) << c.text;
        EXPECT_EQ(utcOffsetOf(c.text), c.offset) << c.text;
    }
    // A Z suffix reads as offset zero, but text with no offset gives none at all. The loop below
    // steps by 7 hours plus 7 ms at +05:30, so both the hour and the milliseconds drift. It stops
    // at the first instant that fails, since it asserts.
    EXPECT_EQ(utcOffsetOf("2026-12-16T06:00:00Z"), 0);
    EXPECT_EQ(utcOffsetOf("2026-12-16T06:00:00"), std::nullopt);
    // Every seventh hour of four years, leap day and turns of the year included.
    for (std::int64_t at = kMorning - 4 * 365 * 86'400'000LL; at < kMorning; at += 7 * 3'600'000 + 7)
        ASSERT_EQ(instantOf(timestampText(at, 330)), at) << timestampText(at, 330);
}

// ---------------------------------------------------------------- newer than the last applied

struct Order {
    const char* issued;
    std::optional<std::string> last;
    bool newer;
};

// Newer compares instants, not text. For example, 10:00 at +05:00 is 05:00 UTC, an hour before
// 06:00Z, so it is older despite the later clock. Likewise 00:30 at -01:00 is 01:30 UTC, newer
// than 01:00 UTC. No record counts as nothing applied yet.
TEST(RatesDocument, IsNewerWhenItsMomentIsLaterWhateverTheOffsets) {
    const Order cases[] = {
        {"2026-12-16T09:00:00+03:00", std::nullopt, true},
        {"2026-12-16T09:00:00+03:00", "2026-12-16T08:59:59+03:00", true},
        {"2026-12-16T09:00:00+03:00", "2026-12-16T09:00:00+03:00", false},
        // The same moment told from another zone is no newer.
        {"2026-12-16T09:00:00+03:00", "2026-12-16T06:00:00Z", false},
        // Later on the clock face, earlier in fact.
        {"2026-12-16T10:00:00+05:00", "2026-12-16T06:00:00Z", false},
        {"2026-12-16T06:00:00.001Z", "2026-12-16T09:00:00+03:00", true},
        {"2026-12-16T00:30:00-01:00", "2026-12-16T01:00:00+00:00", true},
        // A record nobody can read orders nothing: the document is taken.
        {"2026-12-16T09:00:00+03:00", "garbage", true},
    };
    for (const auto& c : cases) {
        // The issue time is spliced into a minimal document, after rates, since member order does
        // not matter to the reader.
        const auto reading = readRatesDocument(std::string(R"({"rates": [], "issued": ")") + c.issued + "\"}");
        ASSERT_TRUE(reading.document) << c.issued;
        // value_or only labels the failure message; c.last itself is passed to isNewerThan
        // unchanged.
        EXPECT_EQ(isNewerThan(*reading.document, c.last), c.newer) << c.issued << " after " << c.last.value_or("none");
    }
}

// ---------------------------------------------------------------- the status document

TEST(StatusDocument, TellsTheResultProblemsAndEveryBoardInUtf8) {
    DocumentStatus status{"2026-12-16T09:00:00+03:00", "2026-12-16T09:00:05+03:00", false, {}, {}};
    status.boards = {{0, "1", Outcome::Done, {}}, {2, w("Зал"), Outcome::Skipped, {}}};
    // Members are written in alphabetical order, and boards are numbered from one, so index 2
    // becomes board 3. The label given through w appears as UTF-8. Outcomes are Russian words,
    // while the overall result is an English keyword.
    EXPECT_EQ(statusDocumentJson(status),
              R"({"applied":"2026-12-16T09:00:05+03:00","boards":[{"board":1,"label":"1","result":"выполнено"},)"
              R"({"board":3,"label":"Зал","result":"пропущено"}],"issued":"2026-12-16T09:00:00+03:00",)"
              R"("problems":[],"result":"applied"})");

    // A refused document with no issue time still reports its applied time, gives its reason as
    // the only problem, and lists no boards.
    EXPECT_EQ(statusDocumentJson(refusedDocument("", "2026-12-16T09:00:05+03:00", w("Документ не годится"))),
              R"({"applied":"2026-12-16T09:00:05+03:00","boards":[],"issued":"",)"
              R"("problems":["Документ не годится"],"result":"refused"})");
}

// Skipped boards are left out of the count. If every remaining board is Done the result is
// applied; if some are Done it is partial; if none are it is failed. So a run where every board is
// skipped also fails, and the refused case gives refused.
TEST(StatusDocument, ItsResultCountsTheStoredBoardsThatTookTheRates) {
    struct Case {
        std::vector<Outcome> boards;
        bool refused;
        const char* result;
    };
    const Case cases[] = {
        {{Outcome::Done, Outcome::Skipped, Outcome::Done}, false, "applied"},
        {{Outcome::Done, Outcome::LinkError}, false, "partial"},
        {{Outcome::Mismatch, Outcome::Done, Outcome::Skipped}, false, "partial"},
        {{Outcome::NoReply, Outcome::LinkError}, false, "failed"},
        // No board is set up: the lists were written, but nothing shows the rates.
        {{Outcome::Skipped}, false, "failed"},
        {{Outcome::Refused, Outcome::Refused}, true, "refused"},
    };
    for (const auto& c : cases) {
        DocumentStatus status{"2026-12-16T09:00:00+03:00", "2026-12-16T09:00:05+03:00", c.refused, {}, {}};
        for (std::size_t i = 0; i < c.boards.size(); ++i)
            status.boards.push_back({static_cast<int>(i), std::to_string(i + 1), c.boards[i], {}});
        const std::string json = statusDocumentJson(status);
        // The result is looked for as the closing member, where the alphabetical order puts it.
        EXPECT_NE(json.find(std::string(R"("result":")") + c.result + "\"}"), std::string::npos) << json;
    }
}

// ---------------------------------------------------------------- applying a document

struct ApplyDocument : ::testing::Test {
    // FakeOffice holds the store the boards' settings are read from and records the bytes written
    // to each port its factory hands out.
    FakeOffice office;
    RecordingStatusLine status;
    TempFolder folder;
    // The journal's clock is fixed at kNoon so its rows do not vary between runs.
    Journal journal{folder.path(), [] { return kNoon; }};

    // Index 0 is on port A at address 1 with two currencies and six positions; index 1 is on port
    // B at address 2 with one currency. usetablo.txt lists three boards, so the third, with no
    // stored settings, is skipped.
    ApplyDocument() {
        // Board 1 on line A, board 2 on line B, board 3 never set up.
        storeBoardSettings(office.store, 0, "/dev/fake-A", 1, 2, 6);
        storeBoardSettings(office.store, 1, "/dev/fake-B", 2, 1, 6);
        folder.write("usetablo.txt", "1\r\n2\r\n3\r\n");
    }
    // A document that fails to parse fails the test but still returns an empty RatesDocument, so
    // the test runs on and reports more.
    RatesDocument document(const std::string& json) {
        auto reading = readRatesDocument(json);
        EXPECT_TRUE(reading.document) << cp1251::toUtf8(reading.refusal);
        return reading.document.value_or(RatesDocument{});
    }
};

TEST_F(ApplyDocument, RewritesTheListsInTheirOwnEncodingsThenEveryBoardAndJournalsTheDocument) {
    // The currency list was saved by a UTF-8 editor with a byte-order mark; the rates
    // are the old Windows-1251 file.
    folder.write("valuts.txt", "\xEF\xBB\xBF" "Доллар\r\n");
    folder.write("default.txt", w("1\r\n2\r\n"));
    const auto applied =
        applyRatesDocument(document(R"({"issued": "2026-12-16T09:00:00+03:00", "rates": [["Доллар США", "92.50", "94.80"], ["Евро", "99.10", "101.30"]]})"),
                           folder.path(), "2026-12-16T09:00:01+03:00", journal, office.factory(), status);

    EXPECT_FALSE(applied.status.refused);
    EXPECT_TRUE(applied.boardsDone());
    // The byte-order mark is kept and the new names follow it in UTF-8, while the rates file stays
    // in Windows-1251: each list is rewritten in the encoding it was found in.
    EXPECT_EQ(folder.read("valuts.txt"), "\xEF\xBB\xBF" "Доллар США\r\nЕвро\r\n");
    EXPECT_EQ(folder.read("default.txt"), w("92.50\r\n94.80\r\n99.10\r\n101.30\r\n"));
    // Board 1 shows both currencies, board 2 the first.
    EXPECT_EQ(office.lines["/dev/fake-A"].written, frame({0x10, 0x01}, "92.50  94.80  99.10  101.30 "));
    // Board 1, stored with two currencies, got both pairs above; board 2, with one currency, got
    // only the first pair. The second header byte of each frame matches the board's stored
    // address.
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x02}, "92.50  94.80  "));
    ASSERT_EQ(applied.status.boards.size(), 3u);
    // Board 3, never set up, is still reported, as skipped.
    EXPECT_EQ(applied.status.boards[2].outcome, Outcome::Skipped);
    const std::string journalText = folder.read("journal.csv");
    // After the leading fields, each journal row holds the board's number and label, its port, the
    // source, the outcome in Russian and the rates sent, written as name buy/sell.
    EXPECT_NE(journalText.find(";1;1;/dev/fake-A;документ;выполнено;Доллар США 92.50/94.80, Евро 99.10/101.30\r\n"), std::string::npos)
        << journalText;
    // A skipped board gets an empty port and no rates.
    EXPECT_NE(journalText.find(";3;3;;документ;пропущено;\r\n"), std::string::npos) << journalText;
}

// The buy rate 95.00 is above the sell rate 94.80, and the checks refuse it. The refusal leaves
// both lists and every line untouched, but it is still journalled.
TEST_F(ApplyDocument, ADocumentTheChecksRefuseWritesNoFileAndNoBoard) {
    folder.write("valuts.txt", w("USD\r\n"));
    folder.write("default.txt", w("1\r\n2\r\n"));
    const auto applied = applyRatesDocument(document(R"({"issued": "2026-12-16T09:00:00+03:00", "rates": [["USD", "95.00", "94.80"]]})"),
                                            folder.path(), "2026-12-16T09:00:01+03:00", journal, office.factory(), status);

    EXPECT_TRUE(applied.status.refused);
    EXPECT_FALSE(applied.boardsDone());
    ASSERT_EQ(applied.status.problems.size(), 1u);
    EXPECT_EQ(folder.read("valuts.txt"), w("USD\r\n"));
    EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
    for (auto& [name, line] : office.lines) EXPECT_TRUE(line.written.empty()) << name;
    const std::string journalText = folder.read("journal.csv");
    // The refused rows are summarised in the journal in the same name buy/sell form used for
    // boards that took the rates.
    EXPECT_NE(journalText.find(";2;2;;документ;отклонено;USD 95.00/94.80\r\n"), std::string::npos) << journalText;
}

TEST_F(ApplyDocument, TheLastAppliedIsRememberedInTheOfficeFolder) {
    // Nothing is remembered until rememberApplied runs, and each call replaces the previous issue
    // time.
    EXPECT_EQ(lastAppliedIssued(folder.path()), std::nullopt);
    rememberApplied(folder.path(), "2026-12-16T09:00:00+03:00");
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T09:00:00+03:00");
    rememberApplied(folder.path(), "2026-12-17T09:00:00+03:00");
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-17T09:00:00+03:00");
}

// For each list in turn, its file is swapped for a folder so the write fails. The test checks that
// the problem names that file, the other list keeps its content, and no board is written.
TEST_F(ApplyDocument, AListThatCannotBeWrittenLeavesTheOtherAsItWasAndSaysWhichInRussian) {
    folder.write("valuts.txt", w("USD\r\n"));
    folder.write("default.txt", w("1\r\n2\r\n"));
    const auto json = R"({"issued": "2026-12-16T09:00:00+03:00", "rates": [["EUR", "92.50", "94.80"]]})";
    struct Case {
        const char* blocked; // made a folder, so that no file can replace it
        const char* problem;
    };
    for (const Case& c : {Case{"default.txt", "Не удалось записать файл default.txt"},
                          Case{"valuts.txt", "Не удалось записать файл valuts.txt"}}) {
        // The file's content is kept so it can be restored after the case.
        const std::string kept = folder.read(c.blocked);
        std::filesystem::remove(folder.file(c.blocked));
        std::filesystem::create_directory(folder.file(c.blocked));

        const auto applied = applyRatesDocument(document(json), folder.path(), "2026-12-16T09:00:01+03:00", journal,
                                                office.factory(), status);

        EXPECT_TRUE(applied.status.refused) << c.blocked;
        EXPECT_EQ(applied.status.problems, std::vector<std::string>{w(c.problem)}) << c.blocked;
        // Picks the list that was not blocked and the content it must still have.
        EXPECT_EQ(folder.read("valuts.txt" == std::string(c.blocked) ? "default.txt" : "valuts.txt"),
                  "valuts.txt" == std::string(c.blocked) ? w("1\r\n2\r\n") : w("USD\r\n"));
        for (auto& [name, line] : office.lines) EXPECT_TRUE(line.written.empty()) << name;
        // Putting the file back makes the next case start from the same state.
        std::filesystem::remove(folder.file(c.blocked));
        folder.write(c.blocked, kept);
    }
}

// writeOwedBoards sends the document again only to the board indices given, here index 1, without
// rewriting either list. The journal gets a row for that board alone.
TEST_F(ApplyDocument, TheOwedBoardsAreWrittenAgainAloneWithoutTouchingTheLists) {
    folder.write("valuts.txt", w("USD\r\n"));
    folder.write("default.txt", w("1\r\n2\r\n"));
    const auto owed = writeOwedBoards(document(R"({"issued": "2026-12-16T09:00:00+03:00", "rates": [["EUR", "92.50", "94.80"]]})"),
                                      {1}, folder.path(), "2026-12-16T09:00:01+03:00", journal, office.factory(), status);

    ASSERT_EQ(owed.status.boards.size(), 1u);
    // boardIndex counts from zero, while the journal row counts from one.
    EXPECT_EQ(owed.status.boards[0].boardIndex, 1);
    EXPECT_EQ(owed.status.boards[0].outcome, Outcome::Done);
    EXPECT_TRUE(office.lines["/dev/fake-A"].written.empty());
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x02}, "92.50  94.80  "));
    EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
    const std::string journalText = folder.read("journal.csv");
    EXPECT_NE(journalText.find(";2;2;/dev/fake-B;документ;выполнено;"), std::string::npos) << journalText;
    // Neither board 1, which was not owed, nor board 3, which was never set up, appears in the
    // journal.
    EXPECT_EQ(journalText.find(";1;1;"), std::string::npos) << journalText;
    EXPECT_EQ(journalText.find(";3;3;"), std::string::npos) << journalText;
}

TEST_F(ApplyDocument, TheRecordKeepsTheBoardsThatOweTheDocumentAndReadsTheOldOneLineForm) {
    // The single-line form holds only an issue time and yields no pending boards.
    folder.write(".pelunar-applied", "2026-12-16T09:00:00+03:00\n");
    auto record = readAppliedRecord(folder.path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->issued, "2026-12-16T09:00:00+03:00");
    EXPECT_TRUE(record->pendingBoards.empty());

    rememberApplied(folder.path(), AppliedRecord{"2026-12-17T09:00:00+03:00", {1, 11}, {0}}, "{\"issued\": 1}");
    // Indices are stored counting from one: pending {1, 11} becomes "2 12" and took {0} becomes
    // "1". Reading turns them back into zero-based indices.
    EXPECT_EQ(folder.read(".pelunar-applied"), "2026-12-17T09:00:00+03:00\npending 2 12\ntook 1\n");
    // The document text given to rememberApplied is kept and read back exactly.
    EXPECT_EQ(readAppliedDocument(folder.path()), "{\"issued\": 1}");
    record = readAppliedRecord(folder.path());
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pendingBoards, (std::set<int>{1, 11}));
    EXPECT_EQ(record->tookBoards, (std::set<int>{0}));
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-17T09:00:00+03:00");
}

} // namespace
} // namespace pelunar::test
