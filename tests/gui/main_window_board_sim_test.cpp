// The window's three commands on the platform's own backends: the termios port, the
// INI store and the computer's clock, against board-sim on a pseudo-terminal.
#include <QTest>

#include "link/comm_ex.h"
#include "processes.h"
#include "support/gui_support.h"
#include "support/isolated_user_folders.h"
#include "support/main_window_rig.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

namespace {

// Board 1 on the simulator's terminal, as the settings dialog stores it.
void pointBoardOneAt(TCOMMEXCH& link, const std::string& port, int currencies) {
    link.FBoardIndex = 0;
    link.FCommMode = kModeNamedPort;
    link.FCommName = port;
    link.FDevAdr = 1;
    link.FValCnt = static_cast<std::uint8_t>(currencies);
    link.FSignCnt = 4;
    QVERIFY(link.SaveSettings());
}

} // namespace

class MainWindowBoardSimTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    void writeReadAndClockReachTheBoard() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", w("USD\r\nEUR\r\nЮань\r\n"));
        rig.folder.write("default.txt", "27.50\r\n28.10\r\n36.00\r\n36.90\r\n1.5\r\n");
        e2e::BoardSim sim({"--positions", "4", "--instant"}, rig.folder.path());
        QVERIFY(rig.startWith(makePlatformBackends()));
        pointBoardOneAt(*rig.form->Link, sim.port(), 3);

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();
        QCOMPARE(rig.statusText(), QString("Передача курсов валюты в табло завершена. "));
        QVERIFY(sim.logWith("rx write address 1:").find("rx write address 1:") != std::string::npos);

        for (int row = 1; row <= 3; ++row)
            for (int column = 1; column <= 2; ++column) rig.form->rates().setCell(column, row, "x");
        rig.form->Button1->click();
        QCOMPARE(rig.statusText(), QString("Прием завершен. "));
        const QStringList back{"27.50", "28.10", "36.00", "36.90", "1.5  ", "    "};
        for (int i = 0; i < back.size(); ++i) QCOMPARE(rig.shownCell(1 + i % 2, 1 + i / 2), back[i]);

        rig.form->Button4->click();
        QCOMPARE(rig.statusText(), QString("Предача времени и даты в табло завершена."));
        QVERIFY(sim.logWith("clock accepted").find("clock accepted") != std::string::npos);
        QVERIFY(rig.prompts.errors.empty());
        // Every exchange went into the office's journal.
        const std::string journal = rig.folder.read("journal.csv");
        for (const char* action : {";запись;выполнено;", ";чтение;выполнено;", ";время;выполнено;"})
            QVERIFY2(journal.find(action) != std::string::npos, action);
    }

    void aPortThatIsNotThereShowsTheLinkErrorBox() {
        MainWindowRig rig;
        QVERIFY(rig.startWith(makePlatformBackends()));
        pointBoardOneAt(*rig.form->Link, rig.folder.file("no-such-tty"), 2);

        rig.form->Button1->click();

        QCOMPARE(rig.prompts.errors.size(), std::size_t(1));
        QCOMPARE(rig.prompts.errors[0].caption, QString("Error"));
        QCOMPARE(rig.prompts.errors[0].text, QString("Ошибка связи\nНет такого устройства."));
        QCOMPARE(rig.statusText(), "Проверка " + QString::fromStdString(rig.folder.file("no-such-tty")));
    }
};

QTEST_MAIN(MainWindowBoardSimTest)
#include "main_window_board_sim_test.moc"
