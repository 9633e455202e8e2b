// The checks before writing and the office's journal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <thread>

#include "rates/rates_grid.h"
#include "office/journal.h"
#include "office/rate_checks.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// ---------------------------------------------------------------- checks

struct Row {
    // The name goes through w before entering the table; the rates go in as written.
    std::string name, buy, sell;
};

// Fills one row per entry starting at row 1, the row number the checks report. So the second entry
// lands in row 2, column 1 holds the buy rate and column 2 the sell rate.
RatesGrid tableOf(const std::vector<Row>& rows) {
    RatesGrid table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int r = static_cast<int>(i) + 1;
        table.setCell(kNameColumn, r, w(rows[i].name));
        table.setCell(kBuyColumn, r, rows[i].buy);
        table.setCell(kSellColumn, r, rows[i].sell);
    }
    return table;
}

// The parts of a RateProblem compared here; the text is only required to be nonempty.
struct ProblemSeen {
    ProblemKind kind;
    int row;
    int column;
    std::string value;
    bool operator==(const ProblemSeen&) const = default;
};

// positions is how many characters a rate may take on the board, and boardCurrencies is how many
// rows it shows.
struct CheckCase {
    const char* name;
    std::vector<Row> rows;
    int positions;
    int boardCurrencies;
    std::vector<ProblemSeen> expected;
};

// Problems come row by row, buy before sell. A comma alone is its own kind, DecimalComma, while
// any other text that is not a plain number is NotANumber, including a leading point or comma. A
// value of blanks counts as empty, and trailing blanks count neither as a fault nor toward length.
TEST(RateChecks, FindWhatTheBoardWouldShowWrong) {
    using K = ProblemKind;
    // The point takes no position, so "1234.5" fits five positions, while "123456" in four is
    // flagged in both columns. Rates are compared as numbers: 100 against 99.99 gives
    // SellBelowBuy, 9.5 against 10 passes, and "007.5" compares as 7.5.
    const CheckCase cases[] = {
        {"good rates", {{"USD", "27.50", "28.10"}, {"EUR", "36", "36.9"}}, 4, 2, {}},
        {"a decimal comma", {{"USD", "12,5", "13"}, {"EUR", "36", "36,9"}}, 4, 2,
         {{K::DecimalComma, 1, 1, "12,5"}, {K::DecimalComma, 2, 2, "36,9"}}},
        {"a comma and a point is no number", {{"USD", "1,2.5", "13"}}, 6, 1, {{K::NotANumber, 1, 1, "1,2.5"}}},
        {"a leading comma is no number", {{"USD", ",5", "13"}}, 4, 1, {{K::NotANumber, 1, 1, ",5"}}},
        {"equal buy and sell", {{"USD", "27.50", "27.5"}}, 4, 1, {}},
        {"the point shares its position", {{"USD", "1234.5", "1234.6"}}, 5, 1, {}},
        {"trailing blanks are dropped harmlessly", {{"USD", "27.5    ", "28  "}}, 4, 1, {}},
        {"too long", {{"USD", "123456", "123457"}}, 4, 1,
         {{K::DoesNotFit, 1, 1, "123456"}, {K::DoesNotFit, 1, 2, "123457"}}},
        {"empty", {{"USD", "", "28.10"}, {"EUR", "36.00", " "}}, 4, 2,
         {{K::Empty, 1, 1, ""}, {K::Empty, 2, 2, " "}}},
        {"placeholder", {{"USD", "Val", "28.10"}}, 4, 1, {{K::NotANumber, 1, 1, "Val"}}},
        {"both rates on one line", {{"USD", "92.50 94.80", ""}}, 12, 1,
         {{K::NotANumber, 1, 1, "92.50 94.80"}, {K::Empty, 1, 2, ""}}},
        {"two points", {{"USD", "1.2.3", "4"}}, 6, 1, {{K::NotANumber, 1, 1, "1.2.3"}}},
        {"a leading point", {{"USD", ".5", "4"}}, 4, 1, {{K::NotANumber, 1, 1, ".5"}}},
        {"sell below buy", {{"USD", "94.80", "92.50"}}, 4, 1, {{K::SellBelowBuy, 1, 2, "92.50"}}},
        {"compared as numbers, not texts", {{"USD", "9.5", "10"}, {"EUR", "100", "99.99"}}, 5, 2,
         {{K::SellBelowBuy, 2, 2, "99.99"}}},
        {"leading zeros and longer fractions", {{"USD", "007.5", "7.49"}}, 5, 1, {{K::SellBelowBuy, 1, 2, "7.49"}}},
        {"only the rows the board shows", {{"USD", "1", "2"}, {"EUR", "Val", ""}}, 4, 1, {}},
        {"a board that shows more has no extra problems", {{"USD", "1", "2"}}, 4, 5, {}},
        {"no currencies", {}, 4, 2, {{K::NoCurrencies, 0, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RatesGrid table = tableOf(c.rows);
        const auto problems =
            checkRates(table, static_cast<int>(c.rows.size()), {c.positions, c.boardCurrencies, true, 0});
        std::vector<ProblemSeen> seen;
        for (const auto& p : problems) {
            seen.push_back({p.kind, p.row, p.column, p.value});
            EXPECT_FALSE(p.text.empty());
        }
        EXPECT_EQ(seen, c.expected);
    }
}

// What the head office checks before sending rates to offices whose boards it does not
// know: the same rules for each rate, none of a board's, and every row must be named.
TEST(RateChecks, WithoutABoardEveryRowIsCheckedAndNoneForItsPositions) {
    using K = ProblemKind;
    // Each case gives how many rows to check, here every row the table has.
    const struct {
        const char* name;
        std::vector<Row> rows;
        int currencies;
        std::vector<ProblemSeen> expected;
    } cases[] = {
        {"good rates of any length", {{"USD", "123456.7890", "123456.79"}, {"EUR", "1", "1"}}, 2, {}},
        {"every row, as many as the table has", {{"USD", "1", "2"}, {"EUR", "Val", ""}, {"CNY", "3", "2.99"}}, 3,
         {{K::NotANumber, 2, 1, "Val"}, {K::Empty, 2, 2, ""}, {K::SellBelowBuy, 3, 2, "2.99"}}},
        {"a decimal comma", {{"USD", "92,50", "94.80"}}, 1, {{K::DecimalComma, 1, 1, "92,50"}}},
        {"a row without a name", {{"USD", "1", "2"}, {"", "1", "2"}, {"  ", "1", "2"}}, 3,
         {{K::NoName, 2, 0, ""}, {K::NoName, 3, 0, "  "}}},
        // The window's placeholders where valuts.txt and default.txt are missing.
        {"placeholders", {{"ValMemo", "Val", ""}, {"", "", ""}}, 2,
         {{K::NotANumber, 1, 1, "Val"}, {K::Empty, 1, 2, ""}, {K::NoName, 2, 0, ""}, {K::Empty, 2, 1, ""},
          {K::Empty, 2, 2, ""}}},
        {"no currencies", {}, 0, {{K::NoCurrencies, 0, 0, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto problems = checkRatesWithoutBoard(tableOf(c.rows), c.currencies);
        std::vector<ProblemSeen> seen;
        for (const auto& p : problems) {
            seen.push_back({p.kind, p.row, p.column, p.value});
            EXPECT_FALSE(p.text.empty());
        }
        EXPECT_EQ(seen, c.expected);
    }
    // An unnamed row is named in the text by its row number instead of a currency.
    const auto unnamed = checkRatesWithoutBoard(tableOf({{"", "1", "2"}}), 1);
    ASSERT_EQ(unnamed.size(), 1u);
    EXPECT_EQ(cp1251::toUtf8(unnamed[0].text), "Строка 1: нет названия валюты");
}

// Board index 2 is shown as "Табло № 3", and each problem lists index 2 among its boards. The
// texts follow row order with buy before sell, and the text for unsaved settings comes last, after
// every rate problem.
TEST(RateChecks, TextsNameTheBoardTheCurrencyTheValueAndTheFault) {
    const RatesGrid table = tableOf({{"Доллар США", "94.80", "92.50"}, {"Евро", "Val", "123456"}, {"", "12,5", "13"}});
    const auto problems = checkRates(table, 3, {4, 3, false, 2});
    std::vector<std::string> texts;
    for (const auto& p : problems) {
        texts.push_back(cp1251::toUtf8(p.text));
        EXPECT_EQ(p.boards, std::vector<int>{2});
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Табло № 3, Доллар США: продажа \"92.50\" ниже покупки \"94.80\"",
                         "Табло № 3, Евро: покупка \"Val\" не число",
                         "Табло № 3, Евро: продажа \"123456\" не помещается в 4 позиций табло",
                         "Табло № 3, Строка 3: покупка \"12,5\" с запятой; пишите точку",
                         "Табло № 3 не настроено: его параметры ни разу не сохранены",
                     }));
}

// mergeProblems folds a finding already present from another board into the existing problem,
// adding that board's zero-based index. Indices 0 and 3 are shown as "№ 1 и № 4". Board 2, with
// five positions, finds nothing.
TEST(RateChecks, OneFindingOfSeveralBoardsIsOneProblemNamingThemAll) {
    const RatesGrid table = tableOf({{"USD", "12.655", "12.66"}});
    std::vector<RateProblem> problems;
    // Boards 1 and 4 have four positions, board 2 five: only 1 and 4 cut the rate.
    for (const auto& [board, positions] : std::vector<std::pair<int, int>>{{0, 4}, {1, 5}, {3, 4}})
        mergeProblems(problems, checkRates(table, 1, {positions, 1, true, board}));
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(problems[0].boards, (std::vector<int>{0, 3}));
    EXPECT_EQ(cp1251::toUtf8(problems[0].text), "Табло № 1 и № 4, USD: покупка \"12.655\" не помещается в 4 позиций табло");
}

// sharedAddresses groups boards by line and address, and each group of two or more gives one
// SharedAddress problem. The boards are shown as index plus one, and groups come in the order of
// their first board. One line with two addresses, or one address on two lines, is allowed.
TEST(RateChecks, BoardsWithOneLineAndOneAddressAreOneBoard) {
    struct Case {
        const char* name;
        std::vector<BoardAddress> boards;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"one line, two addresses", {{0, "/dev/ttyUSB0", 1}, {1, "/dev/ttyUSB0", 2}}, {}},
        {"two lines, one address", {{0, "/dev/ttyUSB0", 1}, {1, "/dev/ttyUSB1", 1}}, {}},
        {"a copied setting", {{0, "/dev/ttyUSB0", 1}, {1, "/dev/ttyUSB0", 1}}, {"Табло № 1 и № 2: один порт и один адрес."}},
        {"three boards, two of them alike",
         {{0, "COM3", 4}, {2, "COM3", 5}, {4, "COM3", 4}, {5, "COM4", 4}},
         {"Табло № 1 и № 5: один порт и один адрес."}},
        {"three alike and another two",
         {{0, "COM3", 4}, {1, "COM3", 4}, {2, "COM4", 7}, {3, "COM3", 4}, {6, "COM4", 7}},
         {"Табло № 1, № 2 и № 4: один порт и один адрес.", "Табло № 3 и № 7: один порт и один адрес."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> texts;
        for (const auto& p : sharedAddresses(c.boards)) {
            EXPECT_EQ(p.kind, ProblemKind::SharedAddress);
            texts.push_back(cp1251::toUtf8(p.text));
        }
        EXPECT_EQ(texts, c.texts);
    }
}

// The journalled rates are cut to the board's positions, the point not counting. With four,
// "12.655" becomes "12.65" and "0.19505" becomes "0.195"; with two they become "12." and "0.1".
// Only as many rows as the board shows are kept, and values that fail the checks go in unchanged.
TEST(JournalRates, TheFramesRowsAsTheBoardShowsThemAfterItsPositionsCutThem) {
    const RatesGrid table = tableOf({{"USD", "12.655", "0.19505"}, {"EUR", "1.5", ""}, {"GBP", "9,99", "10!"}});
    const struct {
        int positions;
        int currencies;
        std::vector<std::string> journalled; // name buy/sell
    } cases[] = {
        {4, 3, {"USD 12.65/0.195", "EUR 1.5/", "GBP 9,99/10!"}},
        {5, 2, {"USD 12.655/0.1950", "EUR 1.5/"}},
        {2, 1, {"USD 12./0.1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.positions);
        std::vector<std::string> seen;
        LoadedSettings board;
        // valCnt sets how many rows the board shows and signCnt its positions, as the frame reads
        // them.
        board.valCnt = static_cast<std::uint8_t>(c.currencies);
        board.signCnt = static_cast<std::uint8_t>(c.positions);
        for (const auto& r : ratesFrame(board, table).shownRates()) seen.push_back(r.name + " " + r.buy + "/" + r.sell);
        EXPECT_EQ(seen, c.journalled);
    }
}

// ---------------------------------------------------------------- journal lines

const LocalTimestamp kMorning{2026, 12, 16, 9, 5, 7, 180};

// journalLine joins the fields with semicolons and ends with CRLF, giving the board as index plus
// one and rates as "name buy/sell" joined by ", ". A field holding a semicolon, a quote, a line
// break or an edge blank is quoted, with inner quotes doubled. The time carries its offset as
// ±hh:mm, so -330 minutes gives -05:30.
TEST(Journal, LineFieldsAreQuotedAsCsvWantsAndTheTimeCarriesItsOffset) {
    const std::string heading = journalHeading();
    // Seven columns after the UTF-8 byte order mark.
    EXPECT_EQ(heading, "\xEF\xBB\xBF" "Время;Табло;Название;Порт;Действие;Итог;Курсы\r\n");

    JournalEntry entry{2, w("Зал; у окна"), "/dev/ttyUSB0", JournalAction::Write, Outcome::Mismatch,
                       {{w("Доллар США"), "92.50", "94.80"}, {w("Евро \"ЕЦБ\""), "100", "101"}}};
    EXPECT_EQ(journalLine(kMorning, entry),
              "2026-12-16T09:05:07+03:00;3;\"Зал; у окна\";/dev/ttyUSB0;запись;не совпадает;"
              "\"Доллар США 92.50/94.80, Евро \"\"ЕЦБ\"\" 100/101\"\r\n");

    const struct {
        JournalAction action;
        Outcome outcome;
        int offset;
        const char* line;
    } cases[] = {
        {JournalAction::Read, Outcome::NoReply, -330, "2026-12-16T09:05:07-05:30;1;1;COM3;чтение;нет ответа;\r\n"},
        {JournalAction::Clock, Outcome::Done, 0, "2026-12-16T09:05:07+00:00;1;1;COM3;время;выполнено;\r\n"},
        {JournalAction::Check, Outcome::LinkError, 60, "2026-12-16T09:05:07+01:00;1;1;COM3;проверка;ошибка связи;\r\n"},
        {JournalAction::Document, Outcome::Refused, 0, "2026-12-16T09:05:07+00:00;1;1;COM3;документ;отклонено;\r\n"},
        {JournalAction::Write, Outcome::Skipped, 0, "2026-12-16T09:05:07+00:00;1;1;COM3;запись;пропущено;\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LocalTimestamp t = kMorning;
        t.utcOffsetMinutes = c.offset;
        EXPECT_EQ(journalLine(t, {0, "1", "COM3", c.action, c.outcome, {}}), c.line);
    }
    // A field with a line break in it stays one field; a blank at an edge survives.
    EXPECT_EQ(journalLine(kMorning, {0, "a\r\nb", " x", JournalAction::Write, Outcome::Done, {}}),
              "2026-12-16T09:05:07+03:00;1;\"a\r\nb\";\" x\";запись;выполнено;\r\n");
}

// ---------------------------------------------------------------- the journal file

struct JournalFile : ::testing::Test {
    TempFolder folder;
    // Each test gets a fresh folder and a fixed clock, so every expected line can be built with
    // journalLine.
    Journal journal{folder.path(), [] { return kMorning; }};
    const JournalEntry entry{0, "1", "COM3", JournalAction::Clock, Outcome::Done, {}};
    const std::string line = journalLine(kMorning, entry);
};

// The heading goes in only when the file is absent or has no bytes, never before later lines.
TEST_F(JournalFile, TheHeadingComesOnceAtTheStartOfANewOrEmptyFile) {
    EXPECT_TRUE(journal.append(entry).appended);
    EXPECT_TRUE(journal.append(entry).appended);
    EXPECT_EQ(folder.read("journal.csv"), journalHeading() + line + line);

    folder.write("journal.csv", "");
    EXPECT_TRUE(journal.append(entry).appended);
    EXPECT_EQ(folder.read("journal.csv"), journalHeading() + line);
}

// A file that already holds lines gets no heading, even when it does not start with one.
TEST_F(JournalFile, AnExistingJournalIsAppendedToAsItIs) {
    folder.write("journal.csv", "old;line\r\n");
    EXPECT_TRUE(journal.append(entry).appended);
    EXPECT_EQ(folder.read("journal.csv"), "old;line\r\n" + line);
}

// If the file's last byte is a line feed, nothing is added before the new line. After a CR only a
// line feed is added; after anything else, a CRLF.
TEST_F(JournalFile, ALineCutShortNeverMergesWithTheNextOne) {
    // A full disk took only part of the last line; the new line starts on a line of
    // its own, and the cut one stays as it was.
    const struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"cut in a field", "old;li", "old;li\r\n"},
        {"cut between CR and LF", "old;line\r", "old;line\r\n"},
        {"a whole line", "old;line\r\n", "old;line\r\n"},
        {"a whole line that ends in LF", "old;line\n", "old;line\n"},
        {"one byte", "o", "o\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes the file again, so no state from the previous case carries over.
        folder.write("journal.csv", c.before);
        EXPECT_TRUE(journal.append(entry).appended);
        EXPECT_TRUE(journal.append(entry).appended);
        EXPECT_EQ(folder.read("journal.csv"), c.after + line + line);
    }
}

// The journal's files as a spreadsheet on Windows leaves them: the journal held by
// another program while `held` is set.
struct HeldJournal : ::testing::Test {
    TempFolder folder;
    bool held = false;
    std::vector<std::string> appendedTo; // the files each append went to
    // The append here notes which file each write went to and fails journal.csv while held. The
    // take function is takeFile unchanged.
    JournalFiles files{
        [this](const std::string& path, std::string_view heading, std::string_view text) -> AppendOutcome {
            // Keeps only the file name after the last slash, so names can be compared.
            appendedTo.push_back(path.substr(path.rfind('/') + 1));
            // While held, only journal.csv fails, marked as held by another; appends to the
            // waiting file still go through appendLine.
            if (held && path.ends_with("/journal.csv")) return {false, "CreateFile: Windows error 32", true};
            return appendLine(path, heading, text);
        },
        takeFile};
    Journal journal{folder.path(), [] { return kMorning; }, files};

    // The board number doubles as the label, so each board's line differs.
    JournalEntry entry(int board) { return {board, std::to_string(board + 1), "COM3", JournalAction::Write, Outcome::Done, {}}; }
    std::string line(int board) { return journalLine(kMorning, entry(board)); }
};

// While held, each append fails with heldByOther and its line goes to journal.pending.csv. The
// first append once the file is free moves the waiting lines and the new one into journal.csv, in
// order and in one write, and removes the waiting file.
TEST_F(HeldJournal, LinesWaitBesideItAndGoInInOrderOnceItIsFree) {
    EXPECT_TRUE(journal.append(entry(0)).appended);
    held = true;
    for (const int board : {1, 2}) {
        const AppendOutcome waiting = journal.append(entry(board));
        EXPECT_FALSE(waiting.appended);
        EXPECT_TRUE(waiting.heldByOther);
        EXPECT_EQ(cp1251::toUtf8(waiting.reason),
                  "Журнал journal.csv открыт другой программой; строки ждут в journal.pending.csv");
    }
    EXPECT_EQ(folder.read("journal.csv"), journalHeading() + line(0));
    EXPECT_EQ(folder.read("journal.pending.csv"), line(1) + line(2));

    held = false;
    // Cleared so only this append's target files are recorded.
    appendedTo.clear();
    EXPECT_TRUE(journal.append(entry(3)).appended);
    // The lines that waited and the new one, in one write.
    EXPECT_EQ(appendedTo, std::vector<std::string>{"journal.csv"});
    EXPECT_EQ(folder.read("journal.csv"), journalHeading() + line(0) + line(1) + line(2) + line(3));
    EXPECT_FALSE(std::filesystem::exists(folder.file("journal.pending.csv")));
}

// A second journal with the default files, sharing the folder, finds the waiting file and puts its
// lines before its own.
TEST_F(HeldJournal, AnotherProgramsJournalTakesTheWaitingLinesToo) {
    held = true;
    journal.append(entry(0));
    held = false;
    // Another program of the office, with the platform's files.
    Journal other(folder.path(), [] { return kMorning; });
    EXPECT_TRUE(other.append(entry(1)).appended);
    EXPECT_EQ(folder.read("journal.csv"), journalHeading() + line(0) + line(1));
    EXPECT_FALSE(std::filesystem::exists(folder.file("journal.pending.csv")));
}

// A failure that is not a hold leaves no waiting file, so the line is not kept for later.
TEST_F(HeldJournal, AJournalThatCannotBeWrittenAtAllKeepsNothingWaiting) {
    std::filesystem::create_directory(folder.file("journal.csv"));
    const AppendOutcome lost = journal.append(entry(0));
    EXPECT_FALSE(lost.appended);
    EXPECT_FALSE(lost.heldByOther);
    EXPECT_FALSE(std::filesystem::exists(folder.file("journal.pending.csv")));
}

// Eight threads append fifty lines each. The file must end up with one heading and four hundred
// whole lines, none of them interleaved.
TEST_F(JournalFile, ManyWritersAtOnceGiveWholeLinesAndOneHeading) {
    // Each thread has its own journal, as separate programs do: nothing but the file
    // itself keeps them apart.
    constexpr int kThreads = 8, kLines = 50;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            Journal own(folder.path(), [] { return kMorning; });
            for (int i = 0; i < kLines; ++i)
                own.append({t, std::string(200, static_cast<char>('a' + t)), "COM3", JournalAction::Write,
                            Outcome::Done, {}});
        });
    }
    for (auto& t : writers) t.join();
    const std::string text = folder.read("journal.csv");
    ASSERT_EQ(text.rfind(journalHeading(), 0), 0u);
    std::map<int, int> linesOf;
    std::size_t at = journalHeading().size();
    while (at < text.size()) {
        const auto end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        const std::string got = text.substr(at, end + 2 - at);
        // Offset 33 falls inside the 200-letter label, whose letter tells which thread wrote the
        // line.
        const int t = got[33] - 'a';
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        // The line must equal that thread's entry exactly, so a torn or mixed line fails here.
        EXPECT_EQ(got, journalLine(kMorning, {t, std::string(200, static_cast<char>('a' + t)), "COM3",
                                              JournalAction::Write, Outcome::Done, {}}));
        ++linesOf[t];
        at = end + 2;
    }
    // Every thread's fifty lines arrived; none was lost or doubled.
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(linesOf[t], kLines) << t;
}

// A failed append is reported through AppendOutcome with a reason rather than as a thrown error. A
// folder that does not exist also gives appended false.
TEST_F(JournalFile, AJournalThatCannotBeWrittenIsAnAnswerNotAnError) {
    std::filesystem::create_directory(folder.file("journal.csv"));
    const AppendOutcome intoFolder = journal.append(entry);
    EXPECT_FALSE(intoFolder.appended);
    EXPECT_FALSE(intoFolder.reason.empty());

    Journal nowhere(folder.file("missing/folder"), [] { return kMorning; });
    EXPECT_FALSE(nowhere.append(entry).appended);
}

} // namespace
} // namespace pelunar::test
