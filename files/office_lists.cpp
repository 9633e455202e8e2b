#include "files/office_lists.h"

#include <algorithm>
#include <cstdint>

#include "files/office_paths.h"
#include "files/rates_file.h"
#include "text/cp1251_literal.h"
#include "platform/file_io.h"

namespace pelunar {

namespace {

int clampedHeight(int currencyCount, int extra) {
    const std::int64_t rows = static_cast<std::int64_t>(currencyCount) + 1;
    const std::int64_t h = (kRowHeight + kGridLine) * rows + extra;
    return static_cast<int>(std::clamp<std::int64_t>(h, 0, kMaxHeight));
}

} // namespace

int tableHeightFor(int currencyCount) { return clampedHeight(currencyCount, kTableExtraHeight); }
int windowHeightFor(int currencyCount) { return clampedHeight(currencyCount, kWindowExtraHeight); }

TextLines stockBoardList() {
    TextLines list;
    for (int i = 1; i <= 20; ++i) list.push_back(std::to_string(i));
    return list;
}

void readCurrencyList(MainWindowState& state, const std::string& folder) {
    const std::string currencyPath = officeFilePath(folder, kCurrencyListFile);
    if (!fileExists(currencyPath)) return;
    const TextFileContent content = readTextFile(currencyPath);
    state.currencyMemoText = normalizeLineBreaks(content.text);
    state.currencyEncoding = content.encoding;
    state.currencyListRead = true;
    const TextLines names = splitLines(state.currencyMemoText);
    state.CurrencyCount = static_cast<int>(std::min<std::size_t>(names.size(), INT32_MAX - 1));
}

void readDefaultRates(MainWindowState& state, const std::string& folder) {
    const std::string defaultPath = officeFilePath(folder, kDefaultRatesFile);
    if (fileExists(defaultPath)) state.Val = splitLines(readTextFile(defaultPath).text);
}

void readBoardList(MainWindowState& state, const std::string& folder) {
    const std::string boardPath = officeFilePath(folder, kBoardListFile);
    if (fileExists(boardPath)) state.boardList = splitLines(readTextFile(boardPath).text);
}

void layOutTable(MainWindowState& state, RatesGrid& table) {
    const TextLines names = splitLines(state.currencyMemoText);
    table.setCell(kBuyColumn, 0, std::string("Покупка"_cp1251));
    table.setCell(kSellColumn, 0, std::string("Продажа"_cp1251));
    for (int row = 1; row <= state.CurrencyCount; ++row) table.setCell(kNameColumn, row, lineAt(names, row - 1));
    applyRatesLines(state.Val, table, state.CurrencyCount);
    table.setRowCount(state.CurrencyCount + 1);

    state.tableHeight = tableHeightFor(state.CurrencyCount);
    state.windowHeight = windowHeightFor(state.CurrencyCount);
}

void runStartupLoad(MainWindowState& state, RatesGrid& table, const std::string& folder) {
    state.CurrencyCount = 2;
    readCurrencyList(state, folder);
    readDefaultRates(state, folder);
    readBoardList(state, folder);
    state.chosenBoard = state.boardList.empty() ? -1 : 0;
    layOutTable(state, table);
}

} // namespace pelunar
