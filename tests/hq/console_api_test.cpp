// What the console asks of the API beyond the rest: one office with what each of its
// boards shows, and a publication checked (not sent) as its user types.
#include "api_rig.h"
#include "hq/office_status.h"
#include "hq/publications.h"
#include "hq/status_log.h"

namespace pelunar::hq::test {
namespace {

using nlohmann::json;

using Console = ApiRig;

// An office's status as it arrives, put in the record as the engine would.
void reportStatus(Database& db, const std::string& office, const json& status) {
    // Dumping the JSON and reading it back through readOfficeStatus gives the test status the same
    // parsing, bounds and escaping that an office's payload gets. systemMillis() stamps it with
    // the current time when it is noted.
    StatusLog(db).noteStatus(office, readOfficeStatus(status.dump()), systemMillis());
}

// Builds one board entry with every member a board can report. Its result "выполнено" is the one
// the status reader counts as written, and the label is just the number as text.
json board(int number, int positions, const json& shown, bool verified) {
    return {{"board", number}, {"label", std::to_string(number)}, {"result", "выполнено"},
            {"positions", positions}, {"shown", shown}, {"verified", verified}};
}

// Board 1 has five positions and board 2 has four, so the same rates arrive padded differently,
// and the faces must hand them back unchanged.
TEST_F(Console, AnOfficesFacesAreTheTextsItSentEachBoardAsTheyCame) {
    registerOffice("kyiv-1");
    reportStatus(service->database(), "kyiv-1",
                 {{"issued", "2026-12-16T09:00:00+02:00"}, {"applied", "2026-12-16T09:00:01+02:00"}, {"result", "applied"},
                  {"boards", {board(1, 5, {{"Доллар США", "92.50 ", "94.80 "}, {"Евро", "99.1 ", "99.9 "}}, true),
                              board(2, 4, {{"Доллар США", "92.50", "94.80"}, {"", "    ", "    "}}, false)}}});
    const Login vera = login("vera");
    // The office is fetched by its name in the path. The reply carries one face for each reported
    // board, in the order the boards came.
    const Reply office = call("GET", "/api/offices/kyiv-1", {}, &vera);
    ASSERT_EQ(office.status, 200) << office.text;
    EXPECT_EQ(office.body["office"], "kyiv-1");
    const json& faces = office.body["faces"];
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0]["source"], "board");
    EXPECT_EQ(faces[0]["positions"], 5);
    EXPECT_EQ(faces[0]["verified"], true);
    // "92.50" needs four positions, so on this 5-position board the last one stays dark and the
    // face keeps the trailing blank the board itself reported.
    EXPECT_EQ(faces[0]["rows"], json({{"Доллар США", "92.50 ", "94.80 "}, {"Евро", "99.1 ", "99.9 "}}))
        << "blanks are the board's dark positions and stay";
    EXPECT_EQ(faces[1]["verified"], false);
    // Board 2's second row, an empty name with four blanks for each rate, is a dark row and comes
    // back as sent.
    EXPECT_EQ(faces[1]["rows"][1], json({"", "    ", "    "}));
    // An office that is not registered gives 404 rather than an empty list of faces.
    EXPECT_EQ(call("GET", "/api/offices/nowhere", {}, &vera).status, 404);
}

// Neither board here reports positions or shown rows. The face of a board that took the document
// is then built from the document's rates, and it cannot be called verified.
TEST_F(Console, AFollowerThatDoesNotTellWhatItSentShowsTheDocumentsRatesUnverified) {
    registerOffice("kyiv-1");
    const Login anna = login("anna");
    const json rates = json::parse(R"([["Доллар США", "92.50", "94.80"]])");
    // No offices are named, yet the publish still reaches kyiv-1, the one registered office, as
    // currentDocument below shows.
    ASSERT_EQ(call("POST", "/api/publish", json{{"rates", rates}}.dump(), &anna).status, 201);
    const auto document = Publications(service->database()).currentDocument("kyiv-1");
    ASSERT_TRUE(document);
    // The status carries the document's own issued time as both issued and applied, which ties the
    // boards' results to that document.
    reportStatus(service->database(), "kyiv-1",
                 {{"issued", document->issued}, {"applied", document->issued}, {"result", "applied"},
                  {"boards", {{{"board", 1}, {"label", "1"}, {"result", "выполнено"}},
                              {{"board", 2}, {"label", "2"}, {"result", "ошибка связи"}}}}});
    const Reply office = call("GET", "/api/offices/kyiv-1", {}, &anna);
    ASSERT_EQ(office.body["faces"].size(), 2u) << office.text;
    const json& face = office.body["faces"][0];
    EXPECT_EQ(face["source"], "document");
    EXPECT_EQ(face["verified"], false);
    // positions is null, not 0, since the document says nothing of how wide the board is.
    EXPECT_EQ(face["positions"], nullptr);
    EXPECT_EQ(face["rows"], rates);
    // Board 2's result is not "выполнено", so it gets an empty row list instead of the document's
    // rates.
    EXPECT_EQ(office.body["faces"][1]["rows"], json::array()) << "board 2 did not take the document";
}

TEST_F(Console, WhatAnOfficeSaysItShowsIsKeptWithItsControlCharactersEscaped) {
    registerOffice("kyiv-1");
    reportStatus(service->database(), "kyiv-1",
                 {{"issued", "2026-12-16T09:00:00+02:00"}, {"result", "applied"},
                  {"boards", {board(1, 4, {{"\x1b[31mДоллар", "1.00", "2.00"}}, true)}}});
    // The cast binds the temporary Login to a reference whose address stays valid until the end of
    // the full expression, which covers the call.
    const Reply office = call("GET", "/api/offices/kyiv-1", {}, &(const Login&)login("vera"));
    EXPECT_EQ(office.body["faces"][0]["rows"][0][0], "\\u001B[31mДоллар");
    // A shown row that is not three texts is not half kept.
    reportStatus(service->database(), "kyiv-1",
                 {{"issued", "2026-12-16T10:00:00+02:00"}, {"result", "applied"},
                  {"boards", {board(1, 4, {{"Доллар", "1.00"}}, true)}}});
    const Reply again = call("GET", "/api/offices/kyiv-1", {}, &(const Login&)login("vera"));
    // The later status replaces the earlier one. Its row of two texts drops the board's whole
    // shown list, so the face is empty and holds no partial row.
    EXPECT_EQ(again.body["faces"][0]["rows"], json::array());
}

struct Check {
    json rates;
    json more;
};

// The problems (row, column, text) a check of `rates` finds beside the cells.
TEST_F(Console, TheCheckFindsWhatPublishWouldRefuseBesideEachCell) {
    registerOffice("kyiv-1");
    const Login vera = login("vera");
    // row counts the rates from 1, and column counts from 0: 0 for the name, 1 for buy and 2 for
    // sell, as the cases below place each finding.
    struct Case {
        const char* what;
        json rates;
        int row, column;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"a decimal comma", json::parse(R"([["Доллар", "92,50", "94.80"]])"), 1, 1, "с запятой"},
        {"sell below buy", json::parse(R"([["Доллар", "94.80", "92.50"]])"), 1, 2, "ниже покупки"},
        {"not a number", json::parse(R"([["Доллар", "92.50", "abc"]])"), 1, 2, "не число"},
        {"an empty rate", json::parse(R"([["Доллар", "92.50", ""]])"), 1, 2, "не указана"},
        {"no name", json::parse(R"([["", "92.50", "94.80"]])"), 1, 0, "нет названия"},
        {"a text no office can carry", json::parse(R"([["Доллар ✓", "92.50", "94.80"]])"), 1, 0, "Windows-1251"},
    };
    // Each case breaks exactly one cell. Only the first problem is checked: its place must match,
    // and its text must contain the expected words.
    for (const auto& c : cases) {
        const Reply r = call("POST", "/api/publish/check", json{{"rates", c.rates}}.dump(), &vera);
        ASSERT_EQ(r.status, 200) << c.what << ": " << r.text;
        ASSERT_FALSE(r.body["problems"].empty()) << c.what;
        const json& p = r.body["problems"][0];
        EXPECT_EQ(p["row"], c.row) << c.what;
        EXPECT_EQ(p["column"], c.column) << c.what;
        EXPECT_NE(p["text"].get<std::string>().find(c.says), std::string::npos) << c.what << ": " << p["text"];
    }
    // A sound table gives an empty problem list, not a missing one.
    const Reply good = call("POST", "/api/publish/check", json{{"rates", json::parse(R"([["Доллар", "92.50", "94.80"]])")}}.dump(), &vera);
    EXPECT_EQ(good.body["problems"], json::array());
    // With false as the last argument, call sends the request without the token, and the check is
    // refused with 403.
    EXPECT_EQ(call("POST", "/api/publish/check", "{}", &vera, false).status, 403) << "a check needs the token too";
    // A check neither adds a publication nor hands anything to chain.
    EXPECT_EQ(call("GET", "/api/publications", {}, &vera).body, json::array()) << "a check records nothing";
    EXPECT_TRUE(chain.published.empty());
}

TEST_F(Console, TheCheckCountsTheOfficesAndFindsValuesTheirBoardsCannotShow) {
    // The second argument puts the office in groups, and kyiv-1 and kyiv-2 share north.
    registerOffice("kyiv-1", {"north"});
    registerOffice("kyiv-2", {"north"});
    registerOffice("lviv-1", {"west"});
    // kyiv-1 reports a 5-position board 1 and a 4-position board 2, and lviv-1 reports one
    // 4-position board. kyiv-2 never reports, so its boards' widths are unknown.
    reportStatus(service->database(), "kyiv-1",
                 {{"issued", "2026-12-16T09:00:00+02:00"}, {"result", "applied"},
                  {"boards", {board(1, 5, {{"Доллар", "1.00 ", "2.00 "}, {"Евро", "1.00 ", "2.00 "}}, true),
                              board(2, 4, {{"Доллар", "1.00", "2.00"}}, true)}}});
    reportStatus(service->database(), "lviv-1",
                 {{"issued", "2026-12-16T09:00:00+02:00"}, {"result", "applied"},
                  {"boards", {board(1, 4, {{"Доллар", "1.00", "2.00"}}, true)}}});
    const Login vera = login("vera");
    // "92.505" needs five positions because the point shares its digit's position. It fits
    // kyiv-1's board 1 but no 4-position board, while every other rate here needs four or fewer.
    const json rates = json::parse(R"([["Доллар", "92.505", "94.80"], ["Евро", "99.10", "99.90"]])");

    // Named offices and groups are joined: an empty list plus north resolves to kyiv-1 and kyiv-2.
    const Reply north = call("POST", "/api/publish/check",
                             json{{"rates", rates}, {"offices", json::array()}, {"groups", {"north"}}}.dump(), &vera);
    ASSERT_EQ(north.status, 200) << north.text;
    EXPECT_EQ(north.body["offices"], json({"kyiv-1", "kyiv-2"}));
    // choice is null when there are offices to publish to.
    EXPECT_EQ(north.body["choice"], nullptr);
    EXPECT_EQ(north.body["problems"], json::array()) << "the rates themselves are sound";
    // Width findings are kept apart from problems, since publish would accept these rates. kyiv-2
    // adds no finding because it has no known boards.
    ASSERT_EQ(north.body["boards"].size(), 1u) << north.text;
    const json& tooLong = north.body["boards"][0];
    EXPECT_EQ(tooLong["row"], 1);
    EXPECT_EQ(tooLong["column"], 1);
    EXPECT_EQ(tooLong["boards"], json({{{"office", "kyiv-1"}, {"board", 2}}})) << "the 5-position board takes it";
    EXPECT_NE(tooLong["text"].get<std::string>().find("92.505"), std::string::npos) << tooLong["text"];
    EXPECT_NE(tooLong["text"].get<std::string>().find("kyiv-1, табло № 2"), std::string::npos) << tooLong["text"];

    // lviv-1, named directly, is added to north's two offices.
    const Reply both = call("POST", "/api/publish/check",
                            json{{"rates", rates}, {"offices", {"lviv-1"}}, {"groups", {"north"}}}.dump(), &vera);
    EXPECT_EQ(both.body["offices"], json({"kyiv-1", "kyiv-2", "lviv-1"}));
    ASSERT_EQ(both.body["boards"].size(), 1u);
    // lviv-1's board 1 also has four positions, so the same cell gives one finding that lists both
    // boards.
    EXPECT_EQ(both.body["boards"][0]["boards"].size(), 2u) << "one finding, both boards";
    // The text counts the boards beyond the one it names, here one more.
    EXPECT_NE(both.body["boards"][0]["text"].get<std::string>().find("и ещё 1 табло"), std::string::npos);

    // Empty offices and groups leave nobody to publish to. The reason comes back in choice, with
    // the reply still readable.
    const Reply none = call("POST", "/api/publish/check",
                            json{{"rates", rates}, {"offices", json::array()}, {"groups", json::array()}}.dump(), &vera);
    EXPECT_EQ(none.body["offices"], json::array());
    EXPECT_EQ(none.body["choice"], "Некому публиковать: ни одного офиса");
    // An unregistered name makes choice name that office.
    const Reply unknown = call("POST", "/api/publish/check",
                               json{{"rates", rates}, {"offices", {"odesa-1"}}}.dump(), &vera);
    EXPECT_EQ(unknown.body["choice"], "Офис не зарегистрирован: odesa-1");
    // An effective time that has already passed is reported under effective.
    const Reply past = call("POST", "/api/publish/check",
                            json{{"rates", rates}, {"effective", "2020-01-01T09:00:00+02:00"}}.dump(), &vera);
    EXPECT_EQ(past.body["effective"], "Время вступления в силу уже прошло");
}

TEST_F(Console, ThePreviewCutsTheRatesAsEachBoardOfTheOfficeWouldShowThem) {
    registerOffice("kyiv-1");
    registerOffice("kyiv-2");
    // Board 1 shows three rows on four positions. Board 2 reports no positions or rows, so no cut
    // can be made for it.
    reportStatus(service->database(), "kyiv-1",
                 {{"issued", "2026-12-16T09:00:00+02:00"}, {"result", "applied"},
                  {"boards", {board(1, 4, {{"Доллар", "1.00", "2.00"}, {"Евро", "1.00", "2.00"}, {"", "    ", "    "}}, true),
                              {{"board", 2}, {"label", "2"}, {"result", "выполнено"}}}}});
    const Login vera = login("vera");
    const json rates = json::parse(R"([["Доллар", "92.50", "94.8"], ["Евро", "1.5", "99.999"]])");
    const Reply r = call("POST", "/api/publish/check", json{{"rates", rates}, {"preview", "kyiv-1"}}.dump(), &vera);
    ASSERT_EQ(r.status, 200) << r.text;
    const json& faces = r.body["preview"]["faces"];
    ASSERT_EQ(faces.size(), 2u) << r.text;
    EXPECT_EQ(faces[0]["source"], "preview");
    // Traced: "92.50" takes four positions and fits, "94.8" takes three and gets one blank, and
    // "1.5" takes two and gets two. "99.999" takes five and loses its last digit, and the board's
    // third row has no rate and stays blank.
    EXPECT_EQ(faces[0]["rows"], json({{"Доллар", "92.50", "94.8 "}, {"Евро", "1.5  ", "99.99"}, {"", "    ", "    "}}))
        << "a point shares its digit's position, blanks fill, what does not fit is cut, a row past the rates is dark";
    EXPECT_EQ(faces[1]["source"], "document") << "board 2's positions are not known";
    EXPECT_EQ(faces[1]["rows"], rates);
    const Reply unknown = call("POST", "/api/publish/check", json{{"rates", rates}, {"preview", "kyiv-2"}}.dump(), &vera);
    EXPECT_EQ(unknown.body["preview"]["faces"], json::array()) << "an office that never reported has no boards to show";
}

} // namespace
} // namespace pelunar::hq::test

namespace pelunar::hq::test {
namespace {

// Offices are flagged as behind the moment their document has gone out unapplied.
struct AlertsAtOnce : ApiRig {
    void customize(ServiceSettings& settings) override {
        settings.engine.alerts.behindAfter = 0;
        settings.engine.lookOver = 20;
    }
};

TEST_F(AlertsAtOnce, MineAreTheAlertsWhereTheRatesICurrentlyPublishedStand) {
    registerOffice("kyiv-1");
    registerOffice("kyiv-2");
    registerOffice("lviv-1");
    const Login anna = login("anna"), root = login("root"), vera = login("vera");
    const json rates = json::parse(R"([["Доллар США", "92.50", "94.80"]])");
    // lviv-1 gets both publications, the second from root, so its current rates are root's, while
    // kyiv-1 stays anna's and kyiv-2 is root's.
    ASSERT_EQ(call("POST", "/api/publish", json{{"rates", rates}, {"offices", {"kyiv-1", "lviv-1"}}}.dump(), &anna).status, 201);
    ASSERT_EQ(call("POST", "/api/publish", json{{"rates", rates}, {"offices", {"kyiv-2", "lviv-1"}}}.dump(), &root).status, 201);
    Reply all;
    // Alerts are raised apart from the request, so the test polls up to 200 times, 20 ms apart,
    // until three alerts show up.
    for (int i = 0; i < 200 && all.body.size() < 3; ++i) {
        all = call("GET", "/api/alerts", {}, &vera);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(all.body.size(), 3u) << all.text;
    // The offices are gathered into a set so the order of the alerts does not matter.
    const auto officesOf = [](const Reply& r) {
        std::set<std::string> offices;
        for (const auto& a : r.body) offices.insert(a["office"].get<std::string>());
        return offices;
    };
    EXPECT_EQ(officesOf(call("GET", "/api/alerts?mine=1", {}, &anna)), std::set<std::string>{"kyiv-1"})
        << "lviv-1's current rates are root's now";
    EXPECT_EQ(officesOf(call("GET", "/api/alerts?mine=1", {}, &root)), (std::set<std::string>{"kyiv-2", "lviv-1"}));
    // vera published nothing, so no alert is hers.
    EXPECT_TRUE(call("GET", "/api/alerts?mine=1", {}, &vera).body.empty());
}

} // namespace
} // namespace pelunar::hq::test
