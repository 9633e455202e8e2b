// The main window and the office folder: the lists another program (or the settings
// dialog) changes, what the office's other writers did to the boards, the office bar
// that says so, and closing without putting older rates over newer ones.
#include "presenters/main_presenter.h"

#include "files/office_paths.h"
#include "files/rates_file.h"
#include "headoffice/applied_record.h"
#include "headoffice/follow_state.h"
#include "headoffice/follower.h"
#include "headoffice/office_time.h"
#include "office/texts.h"
#include "platform/error.h"
#include "platform/file_io.h"
#include "presenters/error_guard.h"
#include "presenters/window_layout.h"
#include "presenters/settings_presenter.h"
#include "text/cp1251_literal.h"
#include "text/encoding.h"

namespace pelunar {

namespace {

std::string changeQuestion(const OfficeChange& change, bool byDialog) {
    if (change.rates)
        return std::string("Файл default.txt изменён другой программой. Загрузить курсы из файла? "
                           "Исправления в таблице будут потеряны."_cp1251);
    if (byDialog)
        return std::string("Список валют сохранён в valuts.txt. Загрузить его в таблицу? "
                           "Исправления в таблице будут потеряны."_cp1251);
    return std::string("Файл valuts.txt изменён другой программой. Загрузить список валют из файла? "
                       "Исправления в таблице будут потеряны."_cp1251);
}

// The rates lines of a rates file for these rows: buy, then sell of each.
TextLines ratesLinesOf(const std::vector<RateText>& rates) {
    TextLines lines;
    for (const auto& r : rates) {
        lines.push_back(r.buy);
        lines.push_back(r.sell);
    }
    return lines;
}

// The first lines of default.txt's bytes, as many as `count`.
TextLines defaultLines(const std::string& bytes, std::size_t count) {
    TextLines lines = splitLines(decodeText(bytes).text);
    lines.resize(count);
    return lines;
}

// "Табло только что записала другая программа": what the status line says when a
// command stops for rates the window had not seen yet.
std::string changedUnderTheWindow(const Intent& intent, const LocalTimestamp& now) {
    return std::string("Табло только что записаны: в них "_cp1251) + intentWords(intent, now) +
           std::string(". Проверьте таблицу и запишите снова."_cp1251);
}

// Whether a writer has set every board's rates (a record of one-board writes alone
// has not).
bool setForAllBoards(const IntendedRates& record) { return !record.intent.at.empty(); }

} // namespace

bool MainPresenter::tableHoldsEdits() const {
    return ratesLinesFromTable(table_, lists_.CurrencyCount) != loadedRates_;
}

void MainPresenter::noteDefaultRatesTaken() {
    loadedRates_ = ratesLinesFromTable(table_, lists_.CurrencyCount);
    seen_.rates = readOfficeFile(folder_, kDefaultRatesFile);
    defaultTaken_ = seen_.rates;
}

std::optional<IntendedRates> MainPresenter::intendedRates() const {
    try {
        return readIntendedRates(folder_);
    } catch (const Error&) {
        // Being replaced, or not readable now: the next change tells.
        return std::nullopt;
    }
}

std::vector<RateText> MainPresenter::boardRates() const {
    if (const auto intended = intendedRates(); intended && setForAllBoards(*intended)) return intended->rates;
    // Nobody has recorded what the boards show: default.txt is the best word on it.
    std::vector<RateText> rates = tableRates(table_, lists_.CurrencyCount);
    const auto bytes = readOfficeFile(folder_, kDefaultRatesFile);
    if (!bytes) return rates;
    const TextLines lines = defaultLines(*bytes, rates.size() * 2);
    for (std::size_t i = 0; i < rates.size(); ++i) {
        rates[i].buy = lines[2 * i];
        rates[i].sell = lines[2 * i + 1];
    }
    return rates;
}

void MainPresenter::refreshBar() {
    OfficeBarFacts facts;
    for (const char* name : {kFollowLockFile, kLastAppliedFile, kFollowStateFile})
        facts.following = facts.following || fileExists(officeFilePath(folder_, name));
    facts.follow = readFollowState(folder_);
    facts.intended = intendedRates();
    facts.offer = offer_;
    facts.journalFault = journalFault_;
    facts.now = now_();
    view_.showOfficeBar(officeBar(facts));
}

void MainPresenter::refreshTint() {
    std::vector<CellPlace> cells;
    if (keepingMine_) {
        const std::vector<RateText> boards = boardRates();
        for (int row = 1; row <= lists_.CurrencyCount && row <= static_cast<int>(boards.size()); ++row) {
            const RateText& shown = boards[static_cast<std::size_t>(row - 1)];
            if (table_.cell(kBuyColumn, row) != shown.buy) cells.push_back({kBuyColumn, row});
            if (table_.cell(kSellColumn, row) != shown.sell) cells.push_back({kSellColumn, row});
        }
        // The table says what the boards say again.
        keepingMine_ = !cells.empty();
    }
    view_.showDifferingCells(cells);
}

bool MainPresenter::boardsChangedUnseen() {
    const auto intended = intendedRates();
    if (!intended || !setForAllBoards(*intended) || (seenIntent_ && intended->intent == *seenIntent_)) return false;
    link_.showStatus(changedUnderTheWindow(intended->intent, now_()));
    // Taken in (or offered) once the command has ended.
    changedMeanwhile_ = true;
    return true;
}

void MainPresenter::officeFilesChanged() { takeInOfficeFiles(ChangeSource::OtherProgram); }

void MainPresenter::takeInOfficeFiles(ChangeSource source) {
    if (!loaded_ || closing_) return;
    if (holding_ > 0) {
        changedMeanwhile_ = true;
        return;
    }
    ++holding_;
    runGuarded(prompts_, [&] {
        do {
            changedMeanwhile_ = false;
            takeInChangedFiles(source);
        } while (changedMeanwhile_);
    });
    --holding_;
}

void MainPresenter::offerBoardRates(const OfficeChange& change, const std::optional<IntendedRates>& intended,
                                    bool foreign) {
    offeredLists_ = offeredLists_ || change.table();
    keepingMine_ = false;
    const LocalTimestamp now = now_();
    if (foreign) {
        offeredRates_ = intended->rates;
        if (intended->intent.by == IntentSource::HeadOffice) {
            offer_ = std::string("Пришли курсы головного офиса от "_cp1251) +
                     officeClockText(intended->intent.document, now) +
                     std::string(": табло их уже показывают. В таблице — ваши исправления."_cp1251);
        } else {
            offer_ = std::string("Другая программа записала в табло "_cp1251) + intentWords(intended->intent, now) +
                     std::string(". В таблице — ваши исправления."_cp1251);
        }
        link_.showStatus(std::string("В табло "_cp1251) + intentWords(intended->intent, now) + ".");
        return;
    }
    if (!offeredRates_) {
        offer_ = change.rates ? std::string("Файл default.txt изменён другой программой. В таблице — ваши исправления."_cp1251)
                              : std::string("Файл valuts.txt изменён другой программой. В таблице — ваши исправления."_cp1251);
        link_.showStatus(change.rates ? std::string("Файл default.txt изменён другой программой."_cp1251)
                                      : std::string("Файл valuts.txt изменён другой программой."_cp1251));
    }
}

void MainPresenter::takeInBoardRates(const std::vector<RateText>& rates) {
    bool changed = false;
    for (int row = 1; row <= lists_.CurrencyCount && row <= static_cast<int>(rates.size()); ++row) {
        const RateText& r = rates[static_cast<std::size_t>(row - 1)];
        // By name: a row of another currency is no place for these rates.
        if (table_.cell(kNameColumn, row) != r.name) continue;
        for (const auto& [column, text] : {std::pair{kBuyColumn, &r.buy}, std::pair{kSellColumn, &r.sell}}) {
            if (table_.cell(column, row) == *text) continue;
            table_.setCell(column, row, *text);
            changed = true;
        }
    }
    if (!changed) return;
    view_.showTable();
    loadedRates_ = ratesLinesFromTable(table_, lists_.CurrencyCount);
}

void MainPresenter::takeInChangedFiles(ChangeSource source) {
    OfficeFiles now = readOfficeFiles(folder_);
    OfficeChange change = changesBetween(seen_, now);
    const std::optional<IntendedRates> intended = intendedRates();
    // Another writer has set every board's rates since the window last looked.
    const bool foreign =
        intended && setForAllBoards(*intended) && (!seenIntent_ || intended->intent != *seenIntent_);
    if (intended) seenIntent_ = intended->intent;
    bool takeBoardRates = foreign;
    if (change.table() || foreign) {
        // What is being typed counts as typed; the editor stays open under the cashier's
        // fingers.
        view_.commitEditing();
        if (tableHoldsEdits() && source == ChangeSource::SettingsDialog) {
            // The cashier's own list, saved a moment ago: asked about at once.
            const Answer answer = prompts_.ask(kApplicationTitle, changeQuestion(change, true), false, Answer::Yes);
            // The answer is about the files as they stand now.
            now = readOfficeFiles(folder_);
            change = changesBetween(seen_, now);
            if (answer != Answer::Yes) {
                // The table stays as the cashier left it; this change is not asked about again.
                if (change.currencies) seen_.currencies = now.currencies;
                if (change.rates) seen_.rates = now.rates;
                change.currencies = change.rates = false;
                takeBoardRates = false;
            }
        } else if (tableHoldsEdits()) {
            // Rates the cashier typed are never lost to another program, and no question
            // takes the keyboard from them: the bar offers what came.
            offerBoardRates(change, intended, foreign);
            if (change.currencies) seen_.currencies = now.currencies;
            if (change.rates) seen_.rates = now.rates;
            change.currencies = change.rates = false;
            takeBoardRates = false;
        }
    }
    std::string report;
    if (change.currencies) {
        readCurrencyList(lists_, folder_);
        seen_.currencies = now.currencies;
        settings_.setCurrencyList(lists_.currencyMemoText, lists_.currencyEncoding);
        report = std::string("Список валют обновлён из файла valuts.txt."_cp1251);
    }
    if (change.rates) {
        readDefaultRates(lists_, folder_);
        seen_.rates = now.rates;
        defaultTaken_ = now.rates;
        report = std::string("Курсы обновлены из файла default.txt."_cp1251);
    }
    if (change.table()) {
        layOutTable(lists_, table_);
        view_.showTable();
        view_.showHeights(tableHeightFor(lists_.CurrencyCount), windowHeightFor(lists_.CurrencyCount));
        loadedRates_ = ratesLinesFromTable(table_, lists_.CurrencyCount);
        offer_.clear();
        offeredRates_.reset();
        offeredLists_ = false;
    }
    if (takeBoardRates) {
        // The boards show what another writer sent them; so does the table now, and the
        // status line no longer speaks of the window's own last write.
        takeInBoardRates(intended->rates);
        report = std::string("В табло "_cp1251) + intentWords(intended->intent, now_()) +
                 std::string("; они в таблице."_cp1251);
    }
    if (change.boards) {
        // The board chosen stays chosen while the list still has it: its settings are
        // those of its place in the list, whatever its label now says.
        const int chosen = chosenBoardIndex();
        readBoardList(lists_, folder_);
        seen_.boards = now.boards;
        const int count = static_cast<int>(lists_.boardList.size());
        lists_.chosenBoard = count == 0 ? -1 : chosen >= 0 && chosen < count ? chosen : 0;
        view_.showBoardList(lists_.boardList, lists_.chosenBoard);
        if (report.empty()) report = std::string("Список табло обновлён из файла usetablo.txt."_cp1251);
    }
    if (!report.empty()) link_.showStatus(report);
    refreshBar();
    refreshTint();
}

void MainPresenter::ShowBoardRatesClick() {
    if (offer_.empty()) return;
    const HoldChanges hold(*this);
    runGuarded(prompts_, [this] {
        view_.finishEditing();
        if (offeredLists_) {
            const OfficeFiles now = readOfficeFiles(folder_);
            readCurrencyList(lists_, folder_);
            readDefaultRates(lists_, folder_);
            seen_.currencies = now.currencies;
            settings_.setCurrencyList(lists_.currencyMemoText, lists_.currencyEncoding);
            layOutTable(lists_, table_);
            view_.showTable();
            view_.showHeights(tableHeightFor(lists_.CurrencyCount), windowHeightFor(lists_.CurrencyCount));
            noteDefaultRatesTaken();
        }
        if (offeredRates_) takeInBoardRates(*offeredRates_);
        offer_.clear();
        offeredRates_.reset();
        offeredLists_ = false;
        keepingMine_ = false;
        link_.showStatus(std::string("В таблице курсы табло."_cp1251));
        refreshBar();
        refreshTint();
    });
}

void MainPresenter::KeepMineClick() {
    if (offer_.empty()) return;
    view_.commitEditing();
    offer_.clear();
    offeredRates_.reset();
    offeredLists_ = false;
    keepingMine_ = true;
    refreshBar();
    refreshTint();
    if (keepingMine_) link_.showStatus(std::string("В таблице не те курсы, что в табло"_cp1251));
}

std::string MainPresenter::lossQuestion(const std::string& defaultNow) const {
    const std::string replace = std::string("; заменить их курсами из таблицы?"_cp1251);
    if (const auto intended = intendedRates(); intended && setForAllBoards(*intended)) {
        const TextLines recorded = ratesLinesOf(intended->rates);
        // What the boards were given is what default.txt holds: the question names it.
        if (!recorded.empty() && defaultLines(defaultNow, recorded.size()) == recorded)
            return std::string("В default.txt "_cp1251) + intentWords(intended->intent, now_()) + replace;
    }
    return std::string("В default.txt другие курсы: файл изменён другой программой после загрузки таблицы"_cp1251) +
           replace;
}

bool MainPresenter::closeRequested() {
    // A command still waits for the boards: it ends first.
    if (waitingForBoards_) return false;
    if (!loaded_) return true;
    const HoldChanges hold(*this);
    bool mayClose = false;
    runGuarded(prompts_, [&] {
        view_.finishEditing();
        if (!tableHoldsEdits()) {
            mayClose = true;
            return;
        }
        // Rates written to a board but never saved would give way to default.txt at the
        // next start. Rates another program saved there since the table took it in are
        // newer than the table's: replacing them is not the default.
        const auto defaultNow = readOfficeFile(folder_, kDefaultRatesFile);
        const bool newerOnDisk = defaultNow && defaultNow != defaultTaken_;
        const Answer answer =
            newerOnDisk ? prompts_.ask(kApplicationTitle, lossQuestion(*defaultNow), true, Answer::No)
                        : prompts_.ask(kApplicationTitle, "Сохранить курсы в default.txt?"_cp1251, true, Answer::Yes);
        switch (answer) {
        case Answer::Yes:
            saveRatesFile(officeFilePath(folder_, kDefaultRatesFile), lists_.Val, table_, lists_.CurrencyCount);
            noteDefaultRatesTaken();
            mayClose = true;
            break;
        case Answer::No: mayClose = true; break;
        case Answer::Cancel: break;
        }
    });
    // A change that comes while the window goes is no longer asked about.
    closing_ = mayClose;
    return mayClose;
}

} // namespace pelunar
