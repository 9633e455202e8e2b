#pragma once
// One board's link over fakes, with its rates table: the ground of the exchange tests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fakes.h"
#include "link/comm_ex_ch.h"
#include "rates/rates_grid.h"
#include "protocol/exchanges.h"

namespace pelunar::test {

struct ExchangeFixture : ::testing::Test {
    FakeSerialPort port;
    FakeAdapterBus bus;
    FakeBoardStore store;
    RecordingStatusLine status;
    TCOMMEXCH link{port, bus, store};
    RatesGrid table;
    int linkErrors = 0;

    ExchangeFixture() { link.FStatusBar = &status; }

    // What a caller does with an exchange's notes once it is over: the status texts on
    // the status line, each link error counted. Gives back what it was given.
    template <class Result>
    Result shown(Result result) {
        showNotes(result.notes, status, [this](const std::string&) { ++linkErrors; });
        return result;
    }

    void board(int index, int address, int currencies, int positions) {
        storeBoardSettings(store, index, "ttyS0", address, currencies, positions);
    }
    void rates(std::vector<std::pair<std::string, std::string>> rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            table.setCell(1, static_cast<int>(i) + 1, rows[i].first);
            table.setCell(2, static_cast<int>(i) + 1, rows[i].second);
        }
    }
};

} // namespace pelunar::test
