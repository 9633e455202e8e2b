// The log of the follower that runs with no terminal: what it says, the problems of a
// document, each board's result and the exchanges' texts, one timestamped line each.
#include <gtest/gtest.h>

#include "headoffice/follow_log.h"
#include "temp_folder.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// 09:00:00, 09:00:01, ... of one day, three hours east of UTC.
TimestampSource ticking() {
    auto second = std::make_shared<int>(0);
    return [second] { return LocalTimestamp{2026, 12, 16, 9, 0, (*second)++, 180}; };
}

TEST(FollowLog, EveryKindOfReportIsOneTimedUtf8LineAfterOneByteOrderMark) {
    TempFolder folder;
    FollowLog log(folder.file(kFollowLogFile), ticking());
    log.say("following pelunar/A/rates at mqtt://127.0.0.1:1883");
    log.problem(w("Доллар США: курс продажи ниже курса покупки"));
    log.board({0, w("Касса"), Outcome::LinkError, w("Ошибка открытия порта COM3")});
    log.board({1, "2", Outcome::Done, ""});
    log.setText(w("Передача курсов валюты в табло завершена. "));
    EXPECT_EQ(folder.read(kFollowLogFile),
              "\xEF\xBB\xBF"
              "2026-12-16T09:00:00+03:00 following pelunar/A/rates at mqtt://127.0.0.1:1883\r\n"
              "2026-12-16T09:00:01+03:00 Доллар США: курс продажи ниже курса покупки\r\n"
              "2026-12-16T09:00:02+03:00 board 1 (Касса): ошибка связи: Ошибка открытия порта COM3\r\n"
              "2026-12-16T09:00:03+03:00 board 2 (2): выполнено\r\n"
              "2026-12-16T09:00:04+03:00 Передача курсов валюты в табло завершена. \r\n");
}

TEST(FollowLog, ALaterRunAppendsWithoutASecondMarkAndATextsLineBreaksStayInItsLine) {
    TempFolder folder;
    FollowLog(folder.file(kFollowLogFile), ticking()).say("first run");
    FollowLog second(folder.file(kFollowLogFile), ticking());
    second.say("mqtt://broker:8883: connection refused\r\n(try again)");
    second.setText(""); // an emptied status bar says nothing
    EXPECT_EQ(folder.read(kFollowLogFile),
              "\xEF\xBB\xBF"
              "2026-12-16T09:00:00+03:00 first run\r\n"
              "2026-12-16T09:00:00+03:00 mqtt://broker:8883: connection refused  (try again)\r\n");
}

TEST(FollowLog, ALogThatCannotBeWrittenStopsNothing) {
    TempFolder folder;
    FollowLog log(folder.file("no such folder/" + std::string(kFollowLogFile)), ticking());
    EXPECT_NO_THROW(log.say("following"));
    EXPECT_NO_THROW(log.board({0, "1", Outcome::Done, ""}));
}

} // namespace
} // namespace pelunar::test
