// Text lines, the start-up load, and rates files.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "files/rates_file.h"
#include "files/office_lists.h"
#include "presenters/window_layout.h"
#include "files/text_file.h"
#include "text/text_lines.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// ---------------------------------------------------------------- lines

TEST(TextLines, EveryKindOfBreakEndsALine) {
    // A lone CR, a lone LF and a CR LF pair each end one line. A break at the very end adds no
    // empty line, so "a\r\n" gives one line but "a\r\n\r\n" gives two. CR followed by CR LF counts
    // as two breaks.
    const std::pair<std::string, TextLines> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb\n", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}}, // LF then CR: two breaks
        {"a\r\r\nb", {"a", "", "b"}},
    };
    // The input is printed with each failure because the strings are mostly control characters.
    for (const auto& [text, lines] : cases) EXPECT_EQ(splitLines(text), lines) << testing::PrintToString(text);
}

// lineAt takes any index, including a negative one, and returns an empty string outside 0..size-1
// instead of failing.
TEST(TextLines, LinePastTheEndIsEmpty) {
    const TextLines lines{"x"};
    EXPECT_EQ(lineAt(lines, 0), "x");
    EXPECT_EQ(lineAt(lines, 1), "");
    EXPECT_EQ(lineAt(lines, -1), "");
}

TEST(TextLines, BreaksNormaliseToCrLf) {
    // LF, CR and CR LF each become one CR LF, so an existing CR LF is not doubled.
    EXPECT_EQ(normalizeLineBreaks("a\nb\rc\r\nd"), "a\r\nb\r\nc\r\nd");
    EXPECT_EQ(normalizeLineBreaks("a\n"), "a\r\n");
    // joinLinesCrLf ends every line, the last one included, with CR LF. splitLines turns
    // "a\r\n\r\n" back into {"a", ""}, so the two round-trip.
    EXPECT_EQ(joinLinesCrLf({"a", ""}), "a\r\n\r\n");
}

// ---------------------------------------------------------------- encodings

TEST(TextFile, EncodingIsDetectedAndKeptForWritingBack) {
    const std::string utf8 = "Доллар\r\nЕвро\r\n";
    const std::string cp = w(utf8);
    // EF BB BF is the UTF-8 byte order mark, so this is the same text in UTF-8 with a BOM in
    // front.
    const std::string bom = "\xEF\xBB\xBF" + utf8;
    // bytes is what is read from disk, encoding is what detection must report, and text is what
    // decoding must give. All three non-ASCII forms decode to the same text.
    struct Case {
        std::string bytes;
        TextEncoding encoding;
        std::string text;
    } cases[] = {
        {utf8, TextEncoding::Utf8, cp},
        {cp, TextEncoding::Cp1251, cp},
        {bom, TextEncoding::Utf8WithBom, cp},
        {"USD\r\n", TextEncoding::Cp1251, "USD\r\n"},
    };
    // Pure ASCII input is reported as Cp1251, not Utf8, so it is written back as single bytes.
    for (const auto& c : cases) {
        const auto content = decodeText(c.bytes);
        EXPECT_EQ(content.encoding, c.encoding);
        EXPECT_EQ(content.text, c.text);
        // Encoding with the detected encoding must give back the exact input bytes, the BOM
        // included.
        EXPECT_EQ(encodeText(content.text, content.encoding), c.bytes);
    }
}

// ---------------------------------------------------------------- start-up load

struct StartupFixture : ::testing::Test {
    // The folder starts empty each time, so a test writes any list files before it calls load.
    TempFolder folder;
    OfficeLists state;
    RatesGrid table;
    // runStartupLoad fills both state and table from the files it finds in the folder.
    void load() { runStartupLoad(state, table, folder.path()); }
};

TEST_F(StartupFixture, NoListFiles) {
    // With no list files the grid has a header row plus two currency rows. Only the name "ValMemo"
    // and the first rate "Val" are filled. Row 0 holds the two column titles. The board list falls
    // back to the stock "1".."20", and its first entry is chosen.
    load();
    EXPECT_EQ(state.CurrencyCount, 2);
    EXPECT_EQ(table.rowCount(), 3);
    EXPECT_EQ(table.cell(0, 1), "ValMemo");
    EXPECT_EQ(table.cell(0, 2), "");
    EXPECT_EQ(table.cell(1, 1), "Val");
    EXPECT_EQ(table.cell(2, 1), "");
    EXPECT_EQ(table.cell(1, 2), "");
    EXPECT_EQ(table.cell(1, 0), w("Покупка"));
    EXPECT_EQ(table.cell(2, 0), w("Продажа"));
    EXPECT_EQ(table.cell(0, 0), "");
    EXPECT_EQ(state.boardList, stockBoardList());
    EXPECT_EQ(state.boardList.front(), "1");
    EXPECT_EQ(state.boardList.back(), "20");
    EXPECT_EQ(state.chosenBoard, 0);
    // Table height is 31 + 17 per currency (2 gives 65, 5 gives 116). The window is always 206
    // taller (65 + 206 = 271).
    EXPECT_EQ(tableHeightFor(state.CurrencyCount), 65);
    EXPECT_EQ(windowHeightFor(state.CurrencyCount), 271);
}

TEST_F(StartupFixture, ListsAndDefaultRates) {
    // The list mixes all three breaks and has no final break, yet gives five names. default.txt
    // fills two lines per currency, buy then sell. Its fifth line, "1", gives the third currency a
    // buy rate and leaves its sell rate empty.
    folder.write("valuts.txt", "USD\r\nEUR\nRUB\rGBP\r\nCHF");
    folder.write("default.txt", "27.50\r\n28.10\r\n36.00\r\n36.90\r\n1\r\n");
    folder.write("usetablo.txt", "Касса 1\r\nКасса 2\r\n");
    load();
    EXPECT_EQ(state.CurrencyCount, 5);
    EXPECT_EQ(table.rowCount(), 6);
    EXPECT_EQ(table.cell(0, 4), "GBP");
    EXPECT_EQ(table.cell(0, 5), "CHF");
    EXPECT_EQ(table.cell(1, 2), "36.00");
    EXPECT_EQ(table.cell(2, 2), "36.90");
    EXPECT_EQ(table.cell(1, 3), "1");
    EXPECT_EQ(table.cell(2, 3), "");
    EXPECT_EQ(state.boardList, (TextLines{w("Касса 1"), w("Касса 2")}));
    // The memo text keeps the list with every break made CR LF and no trailing break added,
    // because the file had none.
    EXPECT_EQ(state.currencyMemoText, "USD\r\nEUR\r\nRUB\r\nGBP\r\nCHF");
    EXPECT_EQ(state.currencyEncoding, TextEncoding::Cp1251);
    EXPECT_EQ(tableHeightFor(state.CurrencyCount), 116);
    EXPECT_EQ(windowHeightFor(state.CurrencyCount), 322);
}

TEST_F(StartupFixture, EmptyListFiles) {
    // An empty file counts as a list of nothing, unlike a missing one. The result is zero
    // currencies, the header row alone, no boards, and chosenBoard -1, meaning no entry is chosen.
    folder.write("valuts.txt", "");
    folder.write("usetablo.txt", "");
    load();
    EXPECT_EQ(state.CurrencyCount, 0);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(tableHeightFor(state.CurrencyCount), 31);
    EXPECT_EQ(windowHeightFor(state.CurrencyCount), 237);
    EXPECT_TRUE(state.boardList.empty());
    EXPECT_EQ(state.chosenBoard, -1);
}

TEST_F(StartupFixture, TrailingAndInnerEmptyLinesAreRows) {
    // The four names are USD, "", EUR and "": inner empty lines count as currencies, and only the
    // final break adds no line.
    folder.write("valuts.txt", "USD\r\n\r\nEUR\r\n\r\n");
    load();
    EXPECT_EQ(state.CurrencyCount, 4);
    EXPECT_EQ(table.cell(0, 2), "");
    EXPECT_EQ(table.cell(0, 3), "EUR");
}

TEST_F(StartupFixture, AFolderNamedLikeAListFileIsNoList) {
    // A directory with the list's name is treated like a missing file, so the two default
    // currencies are loaded.
    std::filesystem::create_directory(folder.file("valuts.txt"));
    load();
    EXPECT_EQ(state.CurrencyCount, 2);
}

// tableHeightFor(INT32_MAX - 1) would overflow an int at 17 per currency, so the result must be
// clamped to kMaxHeight rather than wrapped.
TEST(Heights, HugeListsDoNotOverflow) {
    EXPECT_EQ(tableHeightFor(0), 31);
    EXPECT_EQ(windowHeightFor(5), 322);
    EXPECT_EQ(tableHeightFor(INT32_MAX - 1), kMaxHeight);
    EXPECT_EQ(windowHeightFor(1'000'000), kMaxHeight);
}

// ---------------------------------------------------------------- rates files

struct RatesFileFixture : ::testing::Test {
    TempFolder folder;
    RatesGrid table;
    // The buffer starts with a line that saving must replace, which shows the buffer is rebuilt
    // from the table.
    TextLines buffer{"Val"};
};

TEST_F(RatesFileFixture, SaveWritesTwoCrLfLinesPerCurrencyEmptyCellsIncluded) {
    // Rows are currencies and columns 1 and 2 are buy and sell. A count of 2 means row 3 is never
    // written. Each row gives two lines, an empty cell gives an empty line, and every line ends in
    // CR LF.
    table.setCell(1, 1, "27.50");
    table.setCell(2, 1, "28.10");
    table.setCell(2, 2, "36.90");
    table.setCell(1, 3, "beyond the list");
    saveRatesFile(folder.file("r.txt"), buffer, table, 2);
    EXPECT_EQ(folder.read("r.txt"), "27.50\r\n28.10\r\n\r\n36.90\r\n");
    EXPECT_EQ(buffer, (TextLines{"27.50", "28.10", "", "36.90"}));
}

TEST_F(RatesFileFixture, SaveThenLoadRestoresTheRatesExactly) {
    // Commas, non-ASCII text, padding spaces, empty cells and non-numbers all survive the save and
    // load unchanged: the cells are kept as text, never trimmed or parsed.
    table.setCell(1, 1, w("27,50 руб"));
    table.setCell(2, 1, "");
    table.setCell(1, 2, "  3.25 ");
    table.setCell(2, 2, "x");
    saveRatesFile(folder.file("r.txt"), buffer, table, 2);
    RatesGrid other;
    TextLines otherBuffer;
    loadRatesFile(folder.file("r.txt"), otherBuffer, other, 2);
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c) EXPECT_EQ(other.cell(c, r), table.cell(c, r));
}

TEST_F(RatesFileFixture, LoadAppliesByPositionAndShortFilesLeaveEmptyCells) {
    // Line k goes to row k/2 + 1 and column k%2 + 1, so "3" lands in row 2, column 1. A cell with
    // no line left, such as the old text at (2,2), is cleared.
    folder.write("r.txt", "1\n2\n3");
    table.setCell(2, 2, "old");
    loadRatesFile(folder.file("r.txt"), buffer, table, 3);
    EXPECT_EQ(table.cell(1, 1), "1");
    EXPECT_EQ(table.cell(2, 1), "2");
    EXPECT_EQ(table.cell(1, 2), "3");
    EXPECT_EQ(table.cell(2, 2), "");
    EXPECT_EQ(table.cell(1, 3), "");
}

TEST_F(RatesFileFixture, NoCurrenciesSavesAnEmptyFileAndLoadChangesNothing) {
    // With no currencies, saving writes an empty file. Loading with a count of 0 leaves every cell
    // alone, even when the file has lines.
    saveRatesFile(folder.file("r.txt"), buffer, table, 0);
    EXPECT_EQ(folder.read("r.txt"), "");
    folder.write("s.txt", "1\r\n2\r\n");
    table.setCell(1, 1, "kept");
    loadRatesFile(folder.file("s.txt"), buffer, table, 0);
    EXPECT_EQ(table.cell(1, 1), "kept");
}

TEST_F(RatesFileFixture, AMissingFileRaisesAndChangesNothing) {
    table.setCell(1, 1, "kept");
    const std::string path = folder.file("missing.txt");
    try {
        // The open fails before anything is changed, so both the buffer and the table keep their
        // old content.
        loadRatesFile(path, buffer, table, 2);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot open file " + path);
    }
    EXPECT_EQ(buffer, TextLines{"Val"});
    EXPECT_EQ(table.cell(1, 1), "kept");
}

TEST_F(RatesFileFixture, AFileThatCannotBeCreatedRaisesAndKeepsTheOldOne) {
    // The file sits in a folder that does not exist, so creating it fails.
    const std::string path = folder.file("no-such-folder/r.txt");
    table.setCell(1, 1, "5");
    try {
        // A count of 1 rebuilds the buffer as two lines: the buy cell "5" and the empty sell cell.
        saveRatesFile(path, buffer, table, 1);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot create file " + path);
    }
    EXPECT_EQ(buffer, (TextLines{"5", ""})); // rebuilt before the write, as always
}

} // namespace
} // namespace pelunar::test
