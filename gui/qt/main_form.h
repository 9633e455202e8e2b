#pragma once
#include <memory>
#include <string>

#include <QWidget>

#include "gui/qt/prompts.h"
#include "gui/qt/qt_status_line.h"
#include "link/comm_ex_ch.h"
#include "presenters/main_presenter.h"
#include "files/office_lists.h"
#include "presenters/window_layout.h"
#include "platform/backends.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QStatusBar;

namespace pelunar {

class OfficeWatcher;
class Prompts;
class RatesView;
class TPORT_SELECT;

// MainForm: the rates table, the board selector, the command buttons and the status
// line, as a view of the main window's presenter, which decides what each does. It
// owns the platform backends and the one board link of the process.
class TMainForm : public QWidget, private MainView {
    Q_OBJECT

    // First, so that they outlive the link, which holds references to them.
    PlatformBackends backends_;
    Prompts& prompts_;

public:
    // `workingFolder` is where the list files are read: the folder the program was
    // started in, whatever folder a file dialog visits later. The settings dialog is
    // made with the window, hidden, as its child.
    // `makeBackends` gives each line of an all-boards run a platform of its own.
    TMainForm(PlatformBackends backends, Prompts& prompts, std::string workingFolder,
              BackendsFactory makeBackends = makePlatformBackends, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The settings dialog; owned by this window as a child.
    TPORT_SELECT* PORT_SELECT = nullptr;

    // The board link: created with the window, bound to its status line, kept for the
    // whole run and handed to every exchange and to the settings dialog.
    const std::unique_ptr<TCOMMEXCH> Link;

    QGroupBox* GroupBox2;
    QPushButton* Button4;
    RatesView* ValGrid;
    QGroupBox* GroupBox1;
    QLabel* Label2;
    QComboBox* NUMTABLO;
    QPushButton* WriteVal;
    QPushButton* WriteAll;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button5;
    QPushButton* Button3;
    QStatusBar* StatusBar;
    // Shown while all boards are written.
    QProgressBar* Progress;
    // The office bar above the table, and its offer's two buttons.
    QLabel* OfficeBar;
    QPushButton* ShowBoardRates;
    QPushButton* KeepMine;

    int CurrencyCount() const { return presenter_->lists().CurrencyCount; }
    const TextLines& Val() const { return presenter_->lists().Val; }
    RatesGrid& rates();
    QtStatusLine& statusLine() { return *statusLine_; }
    // The Board index of the commands: the chosen entry of NUMTABLO, -1 when the
    // text typed there names none.
    int chosenBoardIndex() const;
    // The outer height the start-up load gave the window (frame and caption included).
    int outerHeight() const { return outerHeight_; }
    bool startupLoadDone() const { return startupLoadDone_; }

public slots:
    void FormActivate();
    void WriteValClick();
    void WriteAllClick();
    void Button1Click();
    void Button4Click();
    void Button2Click();
    void Button5Click();
    void Button3Click();
    void officeFilesChanged();
    void ShowBoardRatesClick();
    void KeepMineClick();

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildControls();
    void placeControls();

    // MainView
    void showBoardList(const TextLines& labels, int chosen) override;
    BoardSelection boardSelection() const override;
    void finishEditing() override;
    void commitEditing() override;
    void showTable() override;
    void showHeights(int tableHeight, int outerHeight) override;
    void showSettingsDialog() override;
    void setBusy(bool busy) override;
    void showRunning(bool running) override;
    void wakeUp() override;
    void pause(std::chrono::milliseconds wait) override;
    void showOfficeBar(const pelunar::OfficeBar& bar) override;
    void showDifferingCells(const std::vector<CellPlace>& cells) override;
    // The table, the bar and the window's height, from the load's heights and the bar's.
    void placeTableAndBar();

    std::unique_ptr<QtStatusLine> statusLine_;
    QtUserPrompts userPrompts_;
    std::unique_ptr<MainPresenter> presenter_;
    OfficeWatcher* watcher_ = nullptr; // a child
    int outerHeight_ = 0;
    // The heights the last load gave, before the bar is added.
    int loadTableHeight_ = 0;
    int loadOuterHeight_ = 0;
    int barHeight_ = 0;
    bool startupLoadDone_ = false;
    bool centred_ = false;
};

} // namespace pelunar
