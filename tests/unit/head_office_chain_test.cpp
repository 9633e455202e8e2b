// The head office's side of a chain: what it sends (checked, from its folder, to the
// offices of a list) and what it reads back of every office, without a broker.
#include <gtest/gtest.h>

#include "headoffice/link_options.h"
#include "headoffice/offices.h"
#include "headoffice/publish.h"
#include "headoffice/rates_document.h"
#include "temp_folder.h"
#include "test_support.h"
#include "text/cp1251.h"

namespace pelunar::test {
namespace {

// ---------------------------------------------------------------- the rates sent

struct Folder {
    const char* name;
    const char* valuts;   // UTF-8; nullptr: no valuts.txt
    const char* defaults; // nullptr: no default.txt
    const char* ratesFile;
    std::vector<RateText> rates;       // UTF-8
    std::vector<std::string> problems; // UTF-8
};

class RatesSent : public ::testing::TestWithParam<Folder> {};

TEST_P(RatesSent, AreTheFoldersRatesOrTheProblemsThatStopThem) {
    const Folder& c = GetParam();
    TempFolder folder;
    if (c.valuts) folder.write("valuts.txt", w(c.valuts));
    if (c.defaults) folder.write("default.txt", c.defaults);
    std::optional<std::string> ratesFile;
    if (c.ratesFile) {
        folder.write("today.txt", c.ratesFile);
        ratesFile = folder.file("today.txt");
    }
    const RatesToSend send = ratesToPublish(folder.path(), ratesFile);
    std::vector<std::string> problems;
    for (const auto& p : send.problems) problems.push_back(cp1251::toUtf8(p));
    EXPECT_EQ(problems, c.problems);
    if (!c.problems.empty()) return;
    ASSERT_EQ(send.rates.size(), c.rates.size());
    for (std::size_t i = 0; i < c.rates.size(); ++i) {
        EXPECT_EQ(send.rates[i].name, w(c.rates[i].name)) << i;
        EXPECT_EQ(send.rates[i].buy, c.rates[i].buy) << i;
        EXPECT_EQ(send.rates[i].sell, c.rates[i].sell) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    HeadOfficeFolders, RatesSent,
    ::testing::Values(
        Folder{"lists", "Доллар США\r\nЕвро\r\n", "92.50\r\n94.80\r\n99.10\r\n99.90\r\n", nullptr,
               {{"Доллар США", "92.50", "94.80"}, {"Евро", "99.10", "99.90"}}, {}},
        Folder{"a_rates_file_over_the_defaults", "USD\r\n", "1\r\n2\r\n", "92.50\r\n94.80\r\n", {{"USD", "92.50", "94.80"}},
               {}},
        // The window would show its placeholders: "ValMemo" and an empty second row.
        Folder{"no_currency_list", nullptr, "92.50\r\n94.80\r\n", nullptr, {},
               {"Нет списка валют: в папке нет файла valuts.txt"}},
        Folder{"nothing_at_all", nullptr, nullptr, nullptr, {}, {"Нет списка валют: в папке нет файла valuts.txt"}},
        Folder{"no_default_rates", "USD\r\n", nullptr, nullptr, {},
               {"USD: покупка \"Val\" не число", "USD: продажа не указана"}},
        Folder{"sell_below_buy_and_a_comma", "USD\r\nEUR\r\n", "94.80\r\n92.50\r\n99,10\r\n99.90\r\n", nullptr, {},
               {"USD: продажа \"92.50\" ниже покупки \"94.80\"", "EUR: покупка \"99,10\" с запятой; пишите точку"}},
        Folder{"an_unnamed_row", "USD\r\n\r\nEUR\r\n", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", nullptr, {},
               {"Строка 2: нет названия валюты"}},
        Folder{"an_empty_list", "", "1\r\n2\r\n", nullptr, {}, {"В таблице нет ни одной валюты"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------- the offices of a list

TEST(OfficeList, OneIdALineWithoutBlanksCommentsOrRepeats) {
    const struct {
        const char* name;
        std::string text;
        std::vector<std::string> offices;
        std::string problem;
    } cases[] = {
        {"lines", "A\nB\nC", {"A", "B", "C"}, ""},
        {"CR LF, blanks around, a BOM", "\xEF\xBB\xBF  kyiv-1 \r\n\tодеса\t\r\n", {"kyiv-1", "одеса"}, ""},
        {"comments and blank lines", "# the north\n\nA\n   # closed: B\n \t\nC\n", {"A", "C"}, ""},
        {"an ID given twice counts once", "A\nB\nA\n", {"A", "B"}, ""},
        {"an empty list", "# nobody yet\n", {}, ""},
        {"a slash", "A\nB\nnorth/7\n", {}, "line 3: 'north/7' cannot be one level of an MQTT topic (no /, + or #)"},
        {"a wildcard", "+\n", {}, "line 1: '+' cannot be one level of an MQTT topic (no /, + or #)"},
        {"a comment after an ID is part of it", "A # main\n", {},
         "line 1: 'A # main' cannot be one level of an MQTT topic (no /, + or #)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = parseOfficeList(c.text);
        EXPECT_EQ(list.problem, c.problem);
        if (c.problem.empty()) {
            ASSERT_TRUE(list.value);
            EXPECT_EQ(*list.value, c.offices);
        } else {
            EXPECT_FALSE(list.value);
        }
    }
}

// ---------------------------------------------------------------- what the offices show

// A status document as a follower publishes it.
std::string statusOf(const std::string& issued, bool refused, const std::vector<Outcome>& boards) {
    DocumentStatus status{issued, "2026-12-16T09:00:02.500+03:00", refused, {}, {}};
    if (refused) status.problems.push_back(w("USD: продажа \"92.50\" ниже покупки \"94.80\""));
    for (std::size_t i = 0; i < boards.size(); ++i)
        status.boards.push_back({static_cast<int>(i), std::to_string(i + 1), boards[i], {}});
    return statusDocumentJson(status);
}

constexpr const char* kIssued = "2026-12-16T09:00:00.125+03:00";

TEST(Offices, EveryOfficeWithATopicIsOneLineAndTheLastMessageOfATopicCounts) {
    using O = Outcome;
    const std::vector<TopicMessage> messages = {
        {"pelunar/kyiv/online", "1"},
        {"pelunar/kyiv/status", statusOf(kIssued, false, {O::Done, O::Done, O::Skipped})},
        {"pelunar/lviv/status", statusOf(kIssued, false, {O::Done, O::NoReply, O::LinkError})},
        {"pelunar/lviv/online", "0"},
        {"pelunar/odesa/online", "1"},
        {"pelunar/odesa/status", statusOf(kIssued, true, {O::Refused, O::Refused})},
        // Another helper's result words and a status that is no document at all.
        {"pelunar/dnipro/online", "1"},
        {"pelunar/dnipro/status", R"({"issued":"x","applied":"y","result":"partial","boards":[]})"},
        {"pelunar/rivne/online", "1"},
        {"pelunar/rivne/status", "not json"},
        // A board that took the rates and one that did not.
        {"pelunar/poltava/online", "1"},
        {"pelunar/poltava/status", statusOf(kIssued, false, {O::Done, O::Mismatch})},
        // Online, never sent a status: no document reached it yet.
        {"pelunar/zhytomyr/online", "1"},
        // Only the last message of a topic counts.
        {"pelunar/kharkiv/online", "0"},
        {"pelunar/kharkiv/online", "1"},
        {"pelunar/kharkiv/status", statusOf("2026-12-15T09:00:00+03:00", false, {O::NoReply})},
        {"pelunar/kharkiv/status", statusOf(kIssued, false, {O::Done})},
        // Not an office's status or online topic under this prefix.
        {"pelunar/kyiv/rates", "{}"},
        {"other/uzhhorod/online", "1"},
        {"pelunar/a/b/status", "{}"},
        {"pelunar//online", "1"},
    };
    const auto states = officeStates("pelunar", messages);
    EXPECT_EQ(officesTable(states),
              "office    online  issued                         applied                        result      written  failed\n"
              "dnipro    yes     x                              y                              partial     0        0\n"
              "kharkiv   yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied     1        0\n"
              "kyiv      yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied     2        0\n"
              "lviv      no      2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  partial     1        2\n"
              "odesa     yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  refused     0        2\n"
              "poltava   yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  partial     1        1\n"
              "rivne     yes     -                              -                              unreadable  0        0\n"
              "zhytomyr  yes     -                              -                              -           -        -\n");
    std::vector<std::string> attention;
    for (const auto& s : states)
        if (s.needsAttention()) attention.push_back(s.office);
    EXPECT_EQ(attention, (std::vector<std::string>{"dnipro", "lviv", "odesa", "poltava", "rivne", "zhytomyr"}));
}

TEST(Offices, ColumnsLineUpByCharactersAndJsonCarriesTheSameForPrograms) {
    const std::vector<TopicMessage> messages = {
        {"мережа/Київ-1/online", "1"},
        {"мережа/Київ-1/status", statusOf(kIssued, true, {Outcome::Refused})},
        {"мережа/B/online", "0"},
    };
    const auto states = officeStates("мережа", messages);
    EXPECT_EQ(officesTable(states),
              "office  online  issued                         applied                        result   written  failed\n"
              "B       no      -                              -                              -        -        -\n"
              "Київ-1  yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  refused  0        1\n");
    EXPECT_EQ(officesJson(states),
              R"([{"office":"B","online":false,"issued":null,"applied":null,"result":null,"written":0,"failed":0,)"
              R"("problems":[]},{"office":"Київ-1","online":true,"issued":"2026-12-16T09:00:00.125+03:00",)"
              R"("applied":"2026-12-16T09:00:02.500+03:00","result":"refused","written":0,"failed":1,)"
              R"("problems":["USD: продажа \"92.50\" ниже покупки \"94.80\""]}])"
              "\n");
    EXPECT_EQ(officesJson({}), "[]\n");
    EXPECT_EQ(officesTable({}), "office  online  issued  applied  result  written  failed\n");
}

} // namespace
} // namespace pelunar::test
