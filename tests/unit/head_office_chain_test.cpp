// The head office's side of a chain: what it sends (checked, from its folder, to the
// offices of a list) and what it reads back of every office, without a broker.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "headoffice/connection_options.h"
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

// A value-parameterized fixture with no setup of its own; each Folder below becomes one test,
// named by its name field.
class RatesSent : public ::testing::TestWithParam<Folder> {};

// The test builds a temporary folder from one case, calls ratesToPublish on it, and then checks
// the problems and, only when there are none, the rates.
TEST_P(RatesSent, AreTheFoldersRatesOrTheProblemsThatStopThem) {
    const Folder& c = GetParam();
    TempFolder folder;
    // A null field means the file is not written at all, which is not the same as an empty file.
    // The an_empty_list case writes an empty valuts.txt and expects a different problem than
    // no_currency_list does.
    if (c.valuts) folder.write("valuts.txt", w(c.valuts));
    if (c.defaults) folder.write("default.txt", c.defaults);
    std::optional<std::string> ratesFile;
    // today.txt is passed only when the case has one, so ratesToPublish gets nullopt otherwise. In
    // a_rates_file_over_the_defaults, its 92.50 and 94.80 win over the 1 and 2 in default.txt.
    if (c.ratesFile) {
        folder.write("today.txt", c.ratesFile);
        ratesFile = folder.file("today.txt");
    }
    const RatesToSend send = ratesToPublish(folder.path(), ratesFile);
    std::vector<std::string> problems;
    // Problems come back in the form cp1251::toUtf8 reads and are converted so they can be
    // compared with the UTF-8 literals. Vector equality also checks their order: in
    // sell_below_buy_and_a_comma, the USD problem must come before the EUR one.
    for (const auto& p : send.problems) problems.push_back(cp1251::toUtf8(p));
    EXPECT_EQ(problems, c.problems);
    // When problems are expected, the rates are not looked at, so these cases say nothing about
    // what send.rates holds then.
    if (!c.problems.empty()) return;
    // ASSERT rather than EXPECT, so the loop below never indexes past the shorter vector.
    ASSERT_EQ(send.rates.size(), c.rates.size());
    for (std::size_t i = 0; i < c.rates.size(); ++i) {
        // The name goes through w like the valuts.txt text did. buy and sell are compared as text,
        // so "92.50" must keep its trailing zero.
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

// ---------------------------------------------------------------- when a document is issued

TEST(IssueMoment, IsLaterThanWhatTheOfficeAppliedUnlessOnlyAPlantedStatusCouldSaySo) {
    // Every case below is an offset in milliseconds from this value, so only the differences
    // matter.
    constexpr std::int64_t now = 1797411605000; // this computer's clock
    using B = IssueMoment::Because;
    // applied is the issue time of the document the office last applied, or nullopt if none. at
    // and because are what issueMoment must return.
    const struct {
        const char* name;
        std::optional<std::int64_t> applied;
        std::int64_t at;
        B because;
    } cases[] = {
        {"nothing applied", std::nullopt, now, B::OwnClock},
        {"applied earlier", now - 3'600'000, now, B::OwnClock},
        {"applied this very millisecond", now, now + 1, B::AfterApplied},
        {"a clock that ran 4 minutes fast", now + 4 * 60'000, now + 4 * 60'000 + 1, B::AfterApplied},
        {"5 minutes ahead, as far as an office takes", now + 5 * 60'000, now + 5 * 60'000 + 1, B::AfterApplied},
        {"further ahead than any office takes", now + 5 * 60'000 + 1, now, B::StatusAhead},
        {"a year ahead", now + 365LL * 86'400'000, now, B::StatusAhead},
    };
    // These cases show the five-minute bound is inclusive. At applied = now + 300000, the result
    // is still applied + 1 with AfterApplied. One millisecond more gives StatusAhead, and at falls
    // back to now rather than following the status.
    for (const auto& c : cases) {
        const IssueMoment moment = issueMoment(now, c.applied);
        EXPECT_EQ(moment.at, c.at) << c.name;
        EXPECT_EQ(moment.because, c.because) << c.name;
    }
}

// appliedIssuedOf gives the issue time of the document the boards show, taken from a status text.
// A refusal wrapper does not hide the inner applied document, and a "partial" result still counts
// as applied.
TEST(IssueMoment, TheAppliedDocumentIsWhatTheStatusSaysTheBoardsShow) {
    const struct {
        const char* name;
        std::string status;
        std::optional<std::string> applied;
    } cases[] = {
        {"applied", statusDocumentJson({"2026-12-16T09:00:00.125+03:00", "2026-12-16T09:00:01+03:00", false, {}, {}}),
         "2026-12-16T09:00:00.125+03:00"},
        {"a refusal since",
         refusalStatusJson(R"({"issued": "2026-12-16T09:00:00+03:00", "result": "partial"})",
                           {"2026-12-16T10:00:00+03:00", "2026-12-16T10:00:01+03:00", "x"}),
         "2026-12-16T09:00:00+03:00"},
        {"never applied", refusalStatusJson("", {"2026-12-16T10:00:00+03:00", "2026-12-16T10:00:01+03:00", "x"}),
         std::nullopt},
        {"refused, as statuses were before", R"({"issued": "2026-12-16T10:00:00+03:00", "result": "refused"})",
         std::nullopt},
        {"no time of issue", R"({"issued": "soon", "result": "applied"})", std::nullopt},
        {"no result", R"({"issued": "2026-12-16T10:00:00+03:00"})", std::nullopt},
        {"not JSON", "\x1b[2J", std::nullopt},
    };
    // nullopt is expected for a "refused" result, an issue time that is no timestamp, a missing
    // result, and text that is not JSON.
    for (const auto& c : cases) EXPECT_EQ(appliedIssuedOf(c.status), c.applied) << c.name;
}

TEST(IssueMoment, AnOfficesDocumentNamesItAndEndsTheHoursAskedAfterItsIssue) {
    // The 72 is the hours asked: the expected expires below is exactly 72 hours after issued.
    const auto document = officeDocument("kyiv-1", 1797400800000, 180, 72, {{"USD", "92.50", "94.80"}});
    // A round trip through ratesDocumentJson and readRatesDocument. If reading fails, the refusal
    // text is printed to explain why.
    const auto back = readRatesDocument(ratesDocumentJson(document));
    ASSERT_TRUE(back.document) << cp1251::toUtf8(back.refusal);
    EXPECT_EQ(back.document->office, "kyiv-1");
    EXPECT_EQ(back.document->issued, "2026-12-16T09:00:00.000+03:00");
    EXPECT_EQ(back.document->expires, "2026-12-19T09:00:00.000+03:00");
    ASSERT_EQ(back.document->rates.size(), 1u);
    EXPECT_EQ(back.document->rates[0].sell, "94.80");
}

// ---------------------------------------------------------------- the offices of a list

TEST(OfficeList, OneIdALineWithoutBlanksCommentsOrRepeats) {
    // Each case gives the list text and either the expected IDs in order or the one expected
    // problem.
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
    // SCOPED_TRACE tags every failure inside the loop with the case name, since the cases share
    // one test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto list = parseOfficeList(c.text);
        EXPECT_EQ(list.problem, c.problem);
        // Any problem rejects the whole list: value must then be empty, even when earlier lines
        // such as A and B were fine.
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
    // The applied time is fixed and the two lists start empty. Only issued, the refusal flag and
    // the boards vary between offices.
    DocumentStatus status{issued, "2026-12-16T09:00:02.500+03:00", refused, {}, {}};
    // A refused status carries one problem text, which officesJson later passes through in its
    // problems array.
    if (refused) status.problems.push_back(w("USD: продажа \"92.50\" ниже покупки \"94.80\""));
    // Boards are numbered from 0, and each gets the text of its 1-based position as its second
    // field.
    for (std::size_t i = 0; i < boards.size(); ++i)
        status.boards.push_back({static_cast<int>(i), std::to_string(i + 1), boards[i], {}});
    return statusDocumentJson(status);
}

// Shared by most statuses below, so the issued and applied columns line up identically across
// offices.
constexpr const char* kIssued = "2026-12-16T09:00:00.125+03:00";
// The head office's clock while it looks: 2026-12-16T12:00:05+03:00.
constexpr std::int64_t kNow = 1797411605000;

TEST(Offices, EveryOfficeWithATopicIsOneLineAndTheLastMessageOfATopicCounts) {
    using O = Outcome;
    // Messages arrive in this order, and only the last one per topic is kept: kharkiv's second
    // online and second status win. Offices come out sorted, not in arrival order.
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
    // Topics with another prefix, an extra level, an empty office ID, or a last level other than
    // online or status add no office, so uzhhorod, a and the empty ID never appear.
    const auto states = officeStates("pelunar", messages);
    // Counts come from board outcomes. kyiv's Done, Done, Skipped gives written 2 and failed 0, so
    // Skipped counts as neither. lviv's NoReply and LinkError are both failures. poltava's
    // Mismatch is a failure too, making its result partial. Each column is as wide as its widest
    // cell plus two spaces. A missing value shows as "-".
    EXPECT_EQ(officesTable(states, kNow),
              "office    online  issued                         applied                        result      written  failed\n"
              "dnipro    yes     x                              y                              partial     0        0\n"
              "kharkiv   yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied     1        0\n"
              "kyiv      yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied     2        0\n"
              "lviv      no      2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  partial     1        2\n"
              "odesa     yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  refused     0        2\n"
              "poltava   yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  partial     1        1\n"
              "rivne     yes     -                              -                              unreadable  0        0\n"
              "zhytomyr  yes     -                              -                              -           -        -\n");
    // Only kharkiv and kyiv, which applied with nothing failed, stay out of the list. Offline,
    // partial, refused, unreadable and never-reported offices all need attention.
    std::vector<std::string> attention;
    for (const auto& s : states)
        if (s.needsAttention(kNow)) attention.push_back(s.office);
    EXPECT_EQ(attention, (std::vector<std::string>{"dnipro", "lviv", "odesa", "poltava", "rivne", "zhytomyr"}));
}

TEST(Offices, ColumnsLineUpByCharactersAndJsonCarriesTheSameForPrograms) {
    // B is offline and has no status, so it fills every column with "-" in the table and null in
    // the JSON.
    const std::vector<TopicMessage> messages = {
        {"мережа/Київ-1/online", "1"},
        {"мережа/Київ-1/status", statusOf(kIssued, true, {Outcome::Refused})},
        {"мережа/B/online", "0"},
    };
    const auto states = officeStates("мережа", messages);
    // Width is counted in characters, not bytes. "Київ-1" is six characters like "office", so both
    // columns pad to eight, although its UTF-8 form is longer.
    EXPECT_EQ(officesTable(states, kNow),
              "office  online  issued                         applied                        result   written  failed\n"
              "B       no      -                              -                              -        -        -\n"
              "Київ-1  yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  refused  0        1\n");
    // A result of "refused" goes with "refused": null, because that field holds a later refusal
    // wrapper, not the result. recorded reads true for both offices, and problems pass through as
    // UTF-8.
    EXPECT_EQ(officesJson(states, kNow),
              R"([{"office":"B","online":false,"issued":null,"expires":null,"expired":false,"applied":null,)"
              R"("recorded":true,"refused":null,"result":null,"written":0,"failed":0,)"
              R"("problems":[],"key":null,"verified":false},{"office":"Київ-1","online":true,"issued":"2026-12-16T09:00:00.125+03:00",)"
              R"("expires":null,"expired":false,"applied":"2026-12-16T09:00:02.500+03:00","recorded":true,"refused":null,)"
              R"("result":"refused","written":0,"failed":1,)"
              R"("problems":["USD: продажа \"92.50\" ниже покупки \"94.80\""],"key":null,"verified":false}])"
              "\n");
    // With no offices, the JSON is an empty array and the table is just the header, padded by
    // header widths alone.
    EXPECT_EQ(officesJson({}, kNow), "[]\n");
    EXPECT_EQ(officesTable({}, kNow), "office  online  issued  applied  result  written  failed\n");
}

// Whether a terminal could be made to act on `text`: any control character but the
// line feed (C0, DEL, C1), or any byte that is no UTF-8 (a terminal in another
// encoding reads a bare 0x9B as a control).
bool hasControls(const std::string& text) {
    // Decodes text as UTF-8. Any malformed input returns a single U+009B, so the check below
    // reports controls for all of it.
    const std::u32string characters = [&] {
        std::u32string out;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            // The sequence length comes from the lead byte. Continuation bytes and the leads C0
            // and C1 give 0, which counts as invalid. For example, D0 9A has length 2, so D0 is
            // masked with 0x1F to 0x10, then shifted to 0x400 and joined with 0x1A to make U+041A.
            const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
            // A sequence cut off by the end of the text is as invalid as a bad lead byte.
            if (n == 0 || i + n > text.size()) return std::u32string(1, U'\x9b');
            char32_t cp = n == 1 ? lead : lead & (0x3F >> (n - 1));
            for (std::size_t k = 1; k < n; ++k) {
                const auto c = static_cast<unsigned char>(text[i + k]);
                // Every following byte must have the form 10xxxxxx, or the text is rejected.
                if ((c & 0xC0) != 0x80) return std::u32string(1, U'\x9b');
                cp = cp << 6 | (c & 0x3F);
            }
            out += cp;
            i += n;
        }
        return out;
    }();
    // This covers C0 except the line feed, DEL at 0x7F, and C1 from 0x80 to 0x9F.
    return std::any_of(characters.begin(), characters.end(),
                       [](char32_t c) { return (c < 0x20 && c != U'\n') || (c >= 0x7F && c <= 0x9F); });
}

TEST(Offices, WhatAnOfficeSendsReachesTheTerminalWithItsControlCharactersEscaped) {
    // Whoever can write an office's topics chooses every byte of them.
    const std::string clear = "\x1b[2J\x1b]0;owned\x07";
    // Control characters sit in the office ID and in every status field, and the second office ID
    // is not valid UTF-8.
    const std::vector<TopicMessage> messages = {
        {"pelunar/ev\x1bil/online", "1"},
        {"pelunar/ev\x1bil/status",
         R"({"issued": ")" + std::string("\\u001b[2J\\u001b]0;owned\\u0007") +
             R"(", "applied": "\u009b31m", "result": "applied\u007f", "key": "ab\u0085", "expires": "\u001b[5m",)"
             R"( "problems": ["\u001b[31mred"], "refused": {"issued": "", "time": "\u009b2J", "reason": "\u0007"},)"
             R"( "boards": []})"},
        // An office ID that is no UTF-8 at all.
        {"pelunar/r\xff\x9bw/online", "1"},
    };
    // states keeps the decoded texts raw. Escaping happens only when a table or JSON is written.
    const auto states = officeStates("pelunar", messages);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].issued, clear);

    const std::string table = officesTable(states, kNow);
    EXPECT_FALSE(hasControls(table)) << table;
    // Comparing with the first newline's position requires the escaped row to start straight after
    // the header, as the first data row.
    EXPECT_EQ(table.find("\nev\\x1bil    yes     \\x1b[2J\\x1b]0;owned\\x07  \\u009b31m  "), table.find('\n')) << table;
    EXPECT_NE(table.find("applied\\x7f"), std::string::npos) << table;
    EXPECT_NE(table.find("ab\\u0085?"), std::string::npos) << table;
    // The refusal column shows the wrapper's time after "отказ", escaped like everything else.
    EXPECT_NE(table.find("отказ \\u009b2J"), std::string::npos) << table;
    EXPECT_NE(table.find("r\\xff\\x9bw"), std::string::npos) << table;

    const std::string json = officesJson(states, kNow);
    EXPECT_FALSE(hasControls(json)) << json;
    // Escaped, not lost: a program reads the same texts back.
    const auto back = nlohmann::json::parse(json, nullptr, false);
    ASSERT_TRUE(back.is_array()) << json;
    // Decoding the JSON must give back the exact original bytes, so escaping loses nothing.
    EXPECT_EQ(back[0].value("office", ""), "ev\x1bil");
    EXPECT_EQ(back[0].value("issued", ""), clear);
    EXPECT_EQ(back[0].value("applied", ""), "\u009b31m");
    EXPECT_EQ(back[0].value("result", ""), "applied\x7f");
    EXPECT_EQ(back[0]["refused"].value("time", ""), "\u009b2J");
}

TEST(Offices, AnOfficeWhoseDocumentExpiredWasNotRecordedOrRefusedOneSaysSo) {
    // Builds a status with one Done board, an expiry and a recorded flag. When a refusal is given,
    // it wraps the status in a refusal.
    const auto status = [](const std::string& issued, const std::string& expires, bool recorded,
                           const std::optional<StatusRefusal>& refusal) {
        DocumentStatus s{issued, "2026-12-16T09:00:02.500+03:00", false, {}, {{0, "1", Outcome::Done, {}}}};
        s.expires = expires;
        s.recorded = recorded;
        const std::string json = statusDocumentJson(s);
        return refusal ? refusalStatusJson(json, *refusal) : json;
    };
    // fresh expires later and was recorded. stale expired before kNow. unkept was not recorded.
    // wary has a refusal since its applied document.
    const std::vector<TopicMessage> messages = {
        {"pelunar/fresh/online", "1"},
        {"pelunar/fresh/status", status(kIssued, "2026-12-19T09:00:00+03:00", true, {})},
        // The boards show rates the head office stopped vouching for at noon.
        {"pelunar/stale/online", "1"},
        {"pelunar/stale/status", status(kIssued, "2026-12-16T12:00:00+03:00", true, {})},
        {"pelunar/unkept/online", "1"},
        {"pelunar/unkept/status", status(kIssued, "2026-12-19T09:00:00+03:00", false, {})},
        // A refusal since: the office is judged by the document its boards show.
        {"pelunar/wary/online", "1"},
        {"pelunar/wary/status", status(kIssued, "2026-12-19T09:00:00+03:00", true,
                                       StatusRefusal{"2026-12-16T10:00:00+03:00", "2026-12-16T10:00:01+03:00",
                                                     w("Срок действия документа истёк")})},
    };
    const auto states = officeStates("pelunar", messages);
    // Unlike the earlier tables, this one has expires and refused columns. An expiry at or before
    // kNow is marked "(expired)".
    EXPECT_EQ(officesTable(states, kNow),
              "office  online  issued                         applied                        result   written  failed  "
              "expires                              refused\n"
              "fresh   yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied  1        0       "
              "2026-12-19T09:00:00+03:00            -\n"
              "stale   yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied  1        0       "
              "2026-12-16T12:00:00+03:00 (expired)  -\n"
              "unkept  yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied  1        0       "
              "2026-12-19T09:00:00+03:00            -\n"
              "wary    yes     2026-12-16T09:00:00.125+03:00  2026-12-16T09:00:02.500+03:00  applied  1        0       "
              "2026-12-19T09:00:00+03:00            отказ 2026-12-16T10:00:01+03:00\n");
    // wary is not flagged, because it is judged by the applied document, which is still valid and
    // recorded. Only stale, by expiry, and unkept, by recording, are flagged.
    std::vector<std::string> attention;
    for (const auto& s : states)
        if (s.needsAttention(kNow)) attention.push_back(s.office);
    EXPECT_EQ(attention, (std::vector<std::string>{"stale", "unkept"}));

    // This is the throwing parse. The indexes follow the same sorted order as the table, so 1 is
    // stale, 2 is unkept and 3 is wary.
    const auto json = nlohmann::json::parse(officesJson(states, kNow));
    EXPECT_EQ(json[1].value("expired", false), true);
    EXPECT_EQ(json[2].value("recorded", true), false);
    EXPECT_EQ(json[3]["refused"],
              (nlohmann::json{{"issued", "2026-12-16T10:00:00+03:00"},
                              {"time", "2026-12-16T10:00:01+03:00"},
                              {"reason", "Срок действия документа истёк"}}));
}

} // namespace
} // namespace pelunar::test
