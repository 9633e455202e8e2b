/*
 * Performs the start-up load, which reads the currency list, default rates and board list from the
 * office folder into OfficeLists and then lays out the rates grid. Each reading step changes the
 * lists only when its file exists. runStartupLoad first resets the currency count to 2, so a
 * missing currency file still leaves two rows. layOutTable has to run after the reads, because it
 * takes the names, the count and the rate lines from what they stored.
 */
#include "files/office_lists.h"

#include <algorithm>

#include "files/office_paths.h"
#include "files/rates_file.h"
#include "text/cp1251_literal.h"
#include "platform/file_io.h"

namespace pelunar {

// Gives the labels "1" to "20".
TextLines stockBoardList() {
    TextLines list;
    for (int i = 1; i <= 20; ++i) list.push_back(std::to_string(i));
    return list;
}

void readCurrencyList(OfficeLists& lists, const std::string& folder) {
    const std::string currencyPath = officeFilePath(folder, kCurrencyListFile);
    if (!fileExists(currencyPath)) return;
    const TextFileContent content = readTextFile(currencyPath);
    lists.currencyMemoText = normalizeLineBreaks(content.text);
    lists.currencyEncoding = content.encoding;
    lists.currencyListRead = true;
    const TextLines names = splitLines(lists.currencyMemoText);
    // The count is the number of memo lines, capped at INT32_MAX - 1 so that layOutTable's row
    // count of CurrencyCount + 1 still fits in an int.
    lists.CurrencyCount = static_cast<int>(std::min<std::size_t>(names.size(), INT32_MAX - 1));
}

void readDefaultRates(OfficeLists& lists, const std::string& folder) {
    const std::string defaultPath = officeFilePath(folder, kDefaultRatesFile);
    if (fileExists(defaultPath)) lists.Val = splitLines(readTextFile(defaultPath).text);
}

void readBoardList(OfficeLists& lists, const std::string& folder) {
    const std::string boardPath = officeFilePath(folder, kBoardListFile);
    if (fileExists(boardPath)) lists.boardList = splitLines(readTextFile(boardPath).text);
}

// Row 0 holds the headings, and rows 1 to CurrencyCount hold the names from the memo and the rates
// from Val. That makes the row count one more than the number of currencies.
void layOutTable(OfficeLists& lists, RatesGrid& table) {
    const TextLines names = splitLines(lists.currencyMemoText);
    table.setCell(kBuyColumn, 0, std::string("Покупка"_cp1251));
    table.setCell(kSellColumn, 0, std::string("Продажа"_cp1251));
    for (int row = 1; row <= lists.CurrencyCount; ++row) table.setCell(kNameColumn, row, lineAt(names, row - 1));
    applyRatesLines(lists.Val, table, lists.CurrencyCount);
    table.setRowCount(lists.CurrencyCount + 1);
}

void runStartupLoad(OfficeLists& lists, RatesGrid& table, const std::string& folder) {
    lists.CurrencyCount = 2;
    readCurrencyList(lists, folder);
    readDefaultRates(lists, folder);
    readBoardList(lists, folder);
    // An empty board list leaves no board chosen (-1). Otherwise the first board is chosen.
    lists.chosenBoard = lists.boardList.empty() ? -1 : 0;
    layOutTable(lists, table);
}

} // namespace pelunar
