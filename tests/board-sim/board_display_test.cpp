// What a board's face shows for the payload it holds.
#include <gtest/gtest.h>

#include "board_display.h"
#include "rates/rates_grid.h"
#include "protocol/frames.h"
#include "protocol/rate_layout.h"
#include "test_support.h"

namespace boardsim {
namespace {

// Copies the characters byte for byte, so a payload written as a string literal reaches the
// board's code unchanged.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(BoardDisplay, CutsThePayloadIntoValues) {
    struct Case {
        const char* name;
        std::string payload;
        int positions;
        std::vector<std::string> values;
    };
    // Each case gives the values the board shows for `positions` positions. A point, comma or
    // exclamation mark shares the position of the character before it, so "27.50" fills four and
    // "1,5!  " fills four. A leading point has nothing before it and takes one. A payload that
    // stops mid-value gives a shorter last value, and an empty payload gives none.
    const Case cases[] = {
        {"the example", "27.5028.103.25 3.40 ", 4, {"27.50", "28.10", "3.25 ", "3.40 "}},
        {"points share the position before", "1,5!  12.5.", 4, {"1,5!  ", "12.5."}},
        {"a leading point takes a position", ".5  ", 4, {".5  "}},
        {"blanks", "        ", 4, {"    ", "    "}},
        {"an unfinished last value", "123456", 4, {"1234", "56"}},
        {"nothing", "", 4, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(displayedValues(bytesOf(c.payload), c.positions), c.values);
    }
}

// The board counts positions as the program lays them out, so each field the program
// builds comes back as one value.
TEST(BoardDisplay, ShowsTheFieldsTheProgramLaidOut) {
    const std::vector<std::string> cells{"27.50", "1", "123456", "1234.", "12.5.", "1,5!", "", "9.99!"};
    for (int positions : {1, 3, 4, 8}) {
        SCOPED_TRACE(positions);
        pelunar::RatesGrid table;
        std::vector<std::string> fields;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // Cells go in rows of two, column 1 then column 2, so eight cells make four rows,
            // which is why valCnt is cells.size() / 2. The cells are both longer and shorter than
            // each count of positions tried.
            table.setCell(1 + static_cast<int>(i % 2), 1 + static_cast<int>(i / 2), cells[i]);
            fields.push_back(pelunar::layoutField(cells[i], positions));
        }
        pelunar::LoadedSettings board;
        board.valCnt = static_cast<std::uint8_t>(cells.size() / 2);
        board.signCnt = static_cast<std::uint8_t>(positions);
        EXPECT_EQ(displayedValues(bytesOf(pelunar::ratesFrame(board, table).payload), positions), fields);
    }
}

TEST(BoardDisplay, LinesShowCyrillicAndBlanks) {
    // With three positions, "ю1.5" and "2.00" are one value each because their points share a
    // position, and "3.1" is left unfinished. Each value shows in brackets, two to a line.
    const auto lines = displayLines(bytesOf(pelunar::test::w("ю1.5") + "2.00" + "3.1"), 3);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[ю1.5] [2.00]");
    EXPECT_EQ(lines[1], "[3.1]");
}

} // namespace
} // namespace boardsim
