#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "link/comm_ex_ch.h"
#include "link/status_line.h"
#include "presenters/board_choice.h"
#include "presenters/user_prompts.h"
#include "settings/board_settings.h"
#include "text/encoding.h"
#include "text/text_lines.h"

namespace pelunar {

// What the settings dialog's presenter asks of a window: the board page's controls,
// the two list memos, the dialog's own status bar. Texts are Windows-1251; memo texts
// have CR LF line breaks.
class SettingsView {
public:
    virtual ~SettingsView() = default;

    // NUMTABLO's entries.
    virtual void showBoardList(const TextLines& labels) = 0;
    // Chooses entry `index` and shows its label (-1: none, an empty text); this does
    // not count as a change of the selector.
    virtual void chooseBoard(int index) = 0;
    virtual BoardSelection boardSelection() const = 0;
    // Fills the page: the radio button of the mode (any mode but 1 and 2 checks the
    // automatic search), the serial number, the three up-downs (a number outside an
    // up-down's range shows as its nearer end), the port name.
    virtual void showSettings(const BoardSettings& settings) = 0;
    // What the adapter search put into DX_SERNUM and COMMNAME.
    virtual void showAdapter(const std::string& serial, const std::string& port) = 0;
    // The mode of the checked radio button: 1, 2, else 0.
    virtual std::int32_t checkedMode() const = 0;
    // The page as it stands: the checked mode, the two edits' texts as typed, and each
    // up-down's position after it has looked at its edit.
    virtual BoardSettings typedSettings() = 0;

    virtual void setCurrencyMemo(const std::string& text) = 0;
    virtual std::string currencyMemo() const = 0;
    virtual void setBoardMemo(const std::string& text) = 0;
    virtual std::string boardMemo() const = 0;

    // The dialog's own status bar, which repeats every report of the page: the main
    // window's status line is behind the dialog while it is open.
    virtual void showStatus(const std::string& text) = 0;
    // Ends the modal showing.
    virtual void closeDialog() = 0;
};

// The settings dialog's behaviour: the board page works through the link the main
// window hands over before every showing, the list editors write their files.
class SettingsPresenter {
public:
    // `folder` is where valuts.txt and usetablo.txt live.
    SettingsPresenter(SettingsView& view, UserPrompts& prompts, std::string folder);

    // Before every showing: the main window's link and status line (not owned).
    void handOver(TCOMMEXCH& link, StatusLine* mainStatus);

    // The currency list: the main window's start-up load fills the memo and takes the
    // names from it; saving it writes it back in the encoding it was read in. A list
    // taken in again later leaves alone what is being typed in the memo.
    void setCurrencyList(const std::string& text, TextEncoding encoding);
    std::string currencyList() const { return view_.currencyMemo(); }
    // Called after either list was saved to its file (none: nothing is told).
    void whenListSaved(std::function<void()> saved) { listSaved_ = std::move(saved); }

    void FormActivate(); // each showing, once, before the user can act
    // Another board chosen: what was typed on the page for the board shown is asked
    // about first, and "Отмена" puts the selector back.
    void NUMTABLOChange();
    void Button5Click();  // apply
    void Button4Click();  // search for the adapter
    void Button7Click();  // check the connection with the page's settings, storing nothing
    void Button8Click();  // save the currency list
    void Button10Click(); // save the board list
    void CloseDialogClick(); // "Ok": closes the dialog once the unsaved lists are dealt with
    // The close box; true when the dialog may close.
    bool closeRequested();

    TCOMMEXCH* link() const { return link_; }
    StatusLine* mainStatus() const { return reports_.main; }
    const std::string& folder() const { return folder_; }
    TextEncoding boardListEncoding() const { return boardEncoding_; }
    TextEncoding currencyListEncoding() const { return currencyEncoding_; }

private:
    // Every report goes to the main window's status line and to the dialog's own.
    class Reports : public StatusLine {
    public:
        explicit Reports(SettingsView& view) : view_(view) {}
        void setText(const std::string& text) override;
        StatusLine* main = nullptr;

    private:
        SettingsView& view_;
    };

    void ShowBoard();
    bool mayClose();
    // Asks about the page's unsaved settings; false when the user cancelled or the
    // store kept nothing.
    bool settlePage();
    // Asks about a list memo edited since it was last loaded or saved; false when the
    // user cancelled or it could not be written. "Нет" leaves the memo as typed.
    bool settleList(bool currencies);
    bool pageEdited() { return link_ != nullptr && view_.typedSettings() != shown_; }
    void apply();
    void saveList(bool currencies);
    std::string pathOf(const char* name) const;

    SettingsView& view_;
    UserPrompts& prompts_;
    std::string folder_;
    Reports reports_;
    TCOMMEXCH* link_ = nullptr;
    TextLines boardList_;
    TextEncoding boardEncoding_ = TextEncoding::Cp1251;
    TextEncoding currencyEncoding_ = TextEncoding::Cp1251;
    bool boardMemoFilled_ = false;
    // The page as ShowBoard or "Применить" left it: what "Ok" compares against.
    BoardSettings shown_;
    // The Board index of the page shown, once a board has been shown.
    std::optional<int> shownBoard_;
    // Each memo as last loaded or saved: what it is compared against.
    std::string currencySaved_;
    std::string boardSaved_;
    std::function<void()> listSaved_;
};

} // namespace pelunar
