// A board configured in the settings dialog and written from the main window, on the
// platform's own backends (termios port, INI store) against board-sim on a
// pseudo-terminal.
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

#include "link/comm_ex_ch.h"
#include "processes.h"
#include "gui/qt/comm_form.h"
#include "support/isolated_user_folders.h"
#include "support/main_window_rig.h"
#include "test_support.h"

using namespace pelunar;
using namespace pelunar::test;

namespace {

void retype(QLineEdit* edit, const std::string& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromStdString(text));
}

} // namespace

class SettingsBoardSimTest : public QObject {
    Q_OBJECT
    IsolatedUserFolders isolated_;

private slots:
    void boardConfiguredInTheDialogReceivesTheRates() {
        MainWindowRig rig;
        rig.folder.write("valuts.txt", "USD\r\nEUR\r\n");
        rig.folder.write("default.txt", "27.50\r\n28.10\r\n36.00\r\n36.90\r\n");
        // Address 7 and five positions: only a board configured in the dialog gets the
        // frame right.
        e2e::BoardSim sim({"--address", "7:5", "--instant"}, rig.folder.path());
        QVERIFY(rig.startWith(makePlatformBackends()));

        QStringList seen;
        QTimer::singleShot(0, rig.form.get(), [&] {
            TPORT_SELECT* dialog = rig.form->PORT_SELECT;
            seen << rig.statusText();
            QTest::mouseClick(dialog->MODE_COMM, Qt::LeftButton);
            retype(dialog->COMMNAME, sim.port());
            retype(dialog->DevAdr, "7");
            retype(dialog->ValCnt, "2");
            retype(dialog->SignCnt, "5");
            QTest::mouseClick(dialog->Button5, Qt::LeftButton);
            seen << rig.statusText();
            QTest::mouseClick(dialog->Button7, Qt::LeftButton);
            seen << rig.statusText();
            QTest::mouseClick(dialog->Button6, Qt::LeftButton);
        });
        rig.form->Button3->click(); // shows the dialog modally until "Ok"

        QCOMPARE(seen, (QStringList{"Параметры табло № 1", "Сохранены параметры табло № 1",
                                    "Тест доступа а порту проиден успешно."}));
        QVERIFY(!rig.form->Link->isPortOpen());

        // The store holds what the dialog applied, for any program that reads it.
        {
            PlatformBackends other = makePlatformBackends();
            TCOMMEXCH reader(*other.serial, *other.adapters, *other.store);
            reader.FBoardIndex = 0;
            reader.LoadSettings();
            QCOMPARE(reader.FCommMode, kModeNamedPort);
            QCOMPARE(reader.FCommName, sim.port());
            QCOMPARE(int(reader.FDevAdr), 7);
            QCOMPARE(int(reader.FValCnt), 2);
            QCOMPARE(int(reader.FSignCnt), 5);
        }

        rig.prompts.answers.push_back(Answer::Yes); // rates the checks question: written all the same
        rig.form->WriteVal->click();
        QCOMPARE(rig.statusText(), QString("Передача курсов валюты в табло завершена. "));
        const std::string log = sim.logWith("board at address 7 shows:");
        QVERIFY2(log.find("board at address 7 shows:") != std::string::npos, log.c_str());
        // Two currencies of five positions each; the point takes none of its own.
        QVERIFY2(log.find("[27.50 ] [28.10 ]\n    [36.00 ] [36.90 ]") != std::string::npos, log.c_str());
        QVERIFY(rig.prompts.errors.empty());
    }
};

QTEST_MAIN(SettingsBoardSimTest)
#include "settings_board_sim_test.moc"
