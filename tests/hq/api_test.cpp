// The API over HTTP: logging in, sessions, roles, CSRF, the lock-out, bodies it
// refuses, and that an error never says more than it should.
#include <sys/socket.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "api_rig.h"
#include "headoffice/publish.h"
#include "text/cp1251.h"

namespace pelunar::hq::test {
namespace {

using nlohmann::json;

using Api = ApiRig;

// Builds the object {"rates": rates} and merges `more` into it with update, so a key in `more`
// replaces one already there. For example, publishBody(kRates, {{"valid_hours", 0}}) gives
// {"rates": [...], "valid_hours": 0}.
std::string publishBody(const json& rates, const json& more = json::object()) {
    json body = {{"rates", rates}};
    body.update(more);
    return body.dump();
}

// Each row is a name, a buy figure and a sell figure, all as strings. The same value is compared
// with what a publication's view hands back later, so it must survive the round trip unchanged.
const json kRates = json::parse(R"([["Доллар США", "92.50", "94.80"], ["Евро", "99.10", "99.90"]])");

// One login through tryLogin checks the reply and the cookie. A second, separate session then
// checks that /api/session returns that session's token and that logout ends the session.
TEST_F(Api, ALoginSetsAStrictCookieAndGivesTheCsrfToken) {
    const Reply r = tryLogin("anna", "anna-password");
    ASSERT_EQ(r.status, 200) << r.text;
    EXPECT_EQ(r.body["user"], "anna");
    EXPECT_EQ(r.body["role"], "publisher");
    // Only the token's length is checked; its content differs from session to session.
    EXPECT_EQ(r.body["csrf"].get<std::string>().size(), 64u);
    const std::string cookie = r.header("Set-Cookie");
    // rfind with position 0 matches only at the very start, so the cookie must begin with the
    // session name.
    EXPECT_EQ(cookie.rfind("pelunar-hq-session=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
    // The plain rig serves HTTP without TLS. The Https fixture below checks that Secure does
    // appear there.
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "not over plain HTTP";

    const Login anna = login("anna");
    const Reply me = call("GET", "/api/session", {}, &anna);
    EXPECT_EQ(me.status, 200);
    EXPECT_EQ(me.body["csrf"], anna.csrf);
    // Logout is a change, so it needs the token. call appears to send the token unless its last
    // argument is false, as the 403 answers in the CSRF test show.
    ASSERT_EQ(call("POST", "/api/logout", "{}", &anna).status, 200);
    // The same cookie is refused after logout, so the session ended on the server and not just in
    // a browser.
    EXPECT_EQ(call("GET", "/api/session", {}, &anna).status, 401);
}

// Both failures must give identical bodies and no cookie, so a caller cannot tell a name that
// exists from one that does not.
TEST_F(Api, AWrongPasswordAndAnUnknownNameAreAnsweredAlike) {
    const Reply wrong = tryLogin("anna", "not-her-password");
    const Reply unknown = tryLogin("nobody", "anna-password");
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(unknown.status, 401);
    EXPECT_EQ(wrong.body, unknown.body);
    EXPECT_EQ(wrong.body["error"], "Неверное имя или пароль");
    EXPECT_TRUE(wrong.header("Set-Cookie").empty());
}

TEST_F(Api, TenFailedLoginsInARowLockTheNameAndSayUntilWhen) {
    // Nine different wrong guesses in a row each get 401. ASSERT stops at the first one that does
    // not, and the index shows which one it was.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(tryLogin("anna", "guess-" + std::to_string(i)).status, 401) << i;
    const Reply tenth = tryLogin("anna", "guess-9");
    ASSERT_EQ(tenth.status, 429) << tenth.text;
    const auto until = parseTime(tenth.body["locked_until"].get<std::string>());
    ASSERT_TRUE(until);
    // The lock is expected about 15 minutes (900,000 ms) ahead. The 10 s margin covers the gap
    // between the server's clock reading and the test's.
    EXPECT_NEAR(static_cast<double>(*until - systemMillis()), 15 * 60'000.0, 10'000.0);
    EXPECT_NE(tenth.body["error"].get<std::string>().find("заблокировано"), std::string::npos);
    const Reply right = tryLogin("anna", "anna-password");
    EXPECT_EQ(right.status, 429) << "locked even for the right password";
    EXPECT_TRUE(right.header("Set-Cookie").empty());
    EXPECT_EQ(tryLogin("vera", "vera-password").status, 200) << "other names are not locked";
}

// No cookie is sent, and even the GETs carry the body "{}". Every call in the list must answer 401
// with an "error" field.
TEST_F(Api, EveryCallButTheLoginNeedsASession) {
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/api/offices"}, {"GET", "/api/publications"}, {"GET", "/api/alerts"}, {"GET", "/api/audit"},
             {"GET", "/api/events"}, {"POST", "/api/publish"}, {"GET", "/api/users"}, {"GET", "/api/status"}}) {
        const Reply r = call(method, path, "{}");
        EXPECT_EQ(r.status, 401) << method << " " << path;
        EXPECT_TRUE(r.body.contains("error")) << r.text;
    }
    // The cookie has the right name and a 64-character value, but the server never issued it, so
    // it must count as no session.
    Login forged{"pelunar-hq-session=" + std::string(64, 'a'), "x"};
    EXPECT_EQ(call("GET", "/api/offices", {}, &forged).status, 401);
}

TEST_F(Api, EveryChangeNeedsTheSessionsCsrfToken) {
    // An office is registered so that the final publish, with the right token, has somewhere to go
    // and can answer 201.
    registerOffice("kyiv-1");
    const Login anna = login("anna");
    EXPECT_EQ(call("POST", "/api/publish", publishBody(kRates), &anna, false).status, 403);
    Login wrong = anna;
    // This token belongs to a live session of the same user. A 403 therefore shows the token is
    // tied to its session, not to the user.
    wrong.csrf = login("anna").csrf; // another session's token
    EXPECT_EQ(call("POST", "/api/publish", publishBody(kRates), &wrong).status, 403);
    EXPECT_EQ(call("POST", "/api/logout", "{}", &anna, false).status, 403);
    // Reads need no token; only changes do.
    EXPECT_EQ(call("GET", "/api/offices", {}, &anna, false).status, 200) << "a read needs none";
    EXPECT_EQ(call("POST", "/api/publish", publishBody(kRates), &anna).status, 201);
}

// Each case runs as vera, then anna, then root, in that order. Viewer and publisher are refused
// every office and user change, so only root's calls change anything. The cases also depend on
// their order: root's POST creates odesa-1 before the PATCH and the DELETE that need it.
TEST_F(Api, EachRoleMayDoWhatItsRoleAllows) {
    registerOffice("kyiv-1");
    struct Case {
        std::string method, path, body;
        // The expected status for the viewer, the publisher and the admin, in that order.
        int viewer, publisher, admin;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/offices", "", 200, 200, 200},
        {"GET", "/api/publications", "", 200, 200, 200},
        {"POST", "/api/publish", publishBody(kRates), 403, 201, 201},
        {"GET", "/api/users", "", 403, 403, 200},
        {"POST", "/api/offices", R"({"office": "odesa-1", "name": "Дерибасовская, 1"})", 403, 403, 201},
        {"PATCH", "/api/offices/odesa-1", R"({"groups": ["south"]})", 403, 403, 200},
        {"DELETE", "/api/offices/odesa-1", "", 403, 403, 200},
        {"POST", "/api/users", R"({"user": "boris", "role": "viewer", "password": "boris-password"})", 403, 403, 201},
    };
    // All three sessions are opened before the loop and reused for every case.
    const Login vera = login("vera"), anna = login("anna"), root = login("root");
    for (const auto& c : cases) {
        EXPECT_EQ(call(c.method, c.path, c.body, &vera).status, c.viewer) << c.method << " " << c.path;
        EXPECT_EQ(call(c.method, c.path, c.body, &anna).status, c.publisher) << c.method << " " << c.path;
        EXPECT_EQ(call(c.method, c.path, c.body, &root).status, c.admin) << c.method << " " << c.path;
    }
}

TEST_F(Api, BodiesThatAreNotWhatTheCallTakesAreRefusedWithTheReason) {
    registerOffice("kyiv-1", {"north"});
    const Login anna = login("anna");
    // The rates' own checks say what pelunarctl publish says.
    const auto checked = [](std::vector<RateText> rates) { return cp1251::toUtf8(publishProblems(rates).at(0).text); };
    // The name is plain ASCII, the same bytes in cp1251 and UTF-8, so it goes to checked without
    // conversion.
    const std::string longName(256, 'A');
    // Each body must be refused with 400. A row whose error is empty accepts any message, which is
    // how the one with the escape character is written. The group "south" fails because the only
    // registered office is in "north". The 100 opening brackets test the nesting limit, not
    // syntax.
    const struct {
        std::string body;
        std::string error; // empty: any
    } cases[] = {
        {"not json", "Тело запроса не является объектом JSON"},
        {"[1, 2]", "Тело запроса не является объектом JSON"},
        {publishBody(kRates, {{"offices", json::array({"kyiv-1"})}, {"priority", 1}}), "Неизвестное поле: priority"},
        {R"({"rates": "92.50"})", "Поле rates: ожидается список строк курсов"},
        {R"({"rates": [["Доллар", "92.50"]]})", "Строка 1: не три строки (название, покупка, продажа)"},
        {R"({"rates": [["Доллар", 92.5, "94.80"]]})", "Строка 1: не три строки (название, покупка, продажа)"},
        {publishBody(json::parse(R"([["Доллар", "92,50", "94.80"]])")),
         checked({{cp1251::fromUtf8("Доллар"), "92,50", "94.80"}})},
        {publishBody(json::parse(R"([["Доллар", "94.80", "92.50"]])")),
         checked({{cp1251::fromUtf8("Доллар"), "94.80", "92.50"}})},
        {publishBody(json::array({json::array({longName, "1", "2"})})), checked({{longName, "1", "2"}})},
        {publishBody(json::array({json::array({"Дол\u001bлар", "1", "2"})})), ""},
        {publishBody(json::array({json::array({"Доллар 🙂", "1", "2"})})),
         "Строка 1: текст, которого нет в кодировке Windows-1251"},
        {publishBody(json::array()), checked({})},
        {publishBody(kRates, {{"valid_hours", 0}}), "Поле valid_hours: число вне пределов 1...8760"},
        {publishBody(kRates, {{"valid_hours", "72"}}), "Поле valid_hours: ожидается целое число"},
        {publishBody(kRates, {{"effective", "tomorrow"}}), "Поле effective: не время ISO 8601 со смещением от UTC"},
        {publishBody(kRates, {{"effective", "2001-01-01T09:00:00+03:00"}}), "Время вступления в силу уже прошло"},
        {publishBody(kRates, {{"offices", json::array({"nowhere"})}}), "Офис не зарегистрирован: nowhere"},
        {publishBody(kRates, {{"groups", json::array({"south"})}}), "В группе нет ни одного офиса: south"},
        {publishBody(kRates, {{"offices", json::array()}}), "Некому публиковать: ни одного офиса"},
        {std::string(100, '[') + std::string(100, ']'), "Тело запроса вложено глубже, чем бывает"},
    };
    // Every body goes out with anna's token. A refusal therefore comes from the body, not from her
    // role or from CSRF.
    for (const auto& c : cases) {
        const Reply r = call("POST", "/api/publish", c.body, &anna);
        EXPECT_EQ(r.status, 400) << c.body << "\n" << r.text;
        // ASSERT stops this case before a non-object body could be indexed for "error".
        ASSERT_TRUE(r.body.is_object() && r.body["error"].is_string()) << r.text;
        if (!c.error.empty()) {
            EXPECT_EQ(r.body["error"], c.error) << c.body;
        }
    }
    // After all the refusals no publication exists, so a refused body never leaves a record
    // behind.
    EXPECT_TRUE(Publications(service->database()).latest(10).empty()) << "nothing refused was recorded";
}

TEST_F(Api, ARefusalOfTheRatesNamesEachCell) {
    registerOffice("kyiv-1");
    const Login anna = login("anna");
    // Row 1 has a comma for its decimal point, and row 2 has a buy figure above its sell figure.
    // Each row yields one problem.
    const Reply r = call("POST", "/api/publish", publishBody(json::parse(R"([["Доллар", "92,50", "94.80"], ["Евро", "99", "98"]])")), &anna);
    ASSERT_EQ(r.status, 400);
    ASSERT_EQ(r.body["problems"].size(), 2u) << r.text;
    // Rows count from 1. The faulty cell in row 1 is its buy figure, and it is reported as column
    // 1.
    EXPECT_EQ(r.body["problems"][0]["row"], 1);
    EXPECT_EQ(r.body["problems"][0]["column"], 1);
    EXPECT_EQ(r.body["problems"][1]["row"], 2);
}

TEST_F(Api, ABodyOverAMebibyteIsRefusedUnread) {
    const Login anna = login("anna");
    // The body is 1,048,577 bytes, one byte over the limit.
    const Reply r = call("POST", "/api/publish", std::string(1024 * 1024 + 1, ' '), &anna);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.body["error"], "Тело запроса больше 1 МиБ");
}

TEST_F(Api, UnknownAddressesAndMethodsAreAnsweredInJson) {
    const Login vera = login("vera");
    const Reply unknown = call("GET", "/api/nothing", {}, &vera);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.body["error"], "Нет такого адреса API");
    // PUT on a path that exists answers 405, not the 404 given for an unknown path.
    EXPECT_EQ(call("PUT", "/api/offices", "{}", &vera).status, 405);
    EXPECT_EQ(call("GET", "/api/publications/12345", {}, &vera).status, 404);
    // An id that is not a number, even one shaped like SQL, is answered as a missing address.
    EXPECT_EQ(call("GET", "/api/publications/x' OR 1=1", {}, &vera).status, 404);
    EXPECT_EQ(call("GET", "/api/offices/nowhere/history", {}, &vera).status, 404);
    // A limit of 0 is a bad request (400), not an empty list.
    EXPECT_EQ(call("GET", "/api/publications?limit=0", {}, &vera).status, 400);
}

TEST_F(Api, ARecordThatCannotBeWrittenRefusesThePublicationAndSaysNothingOfItsInsides) {
    registerOffice("kyiv-1");
    const Login anna = login("anna");
    // From here the record takes no writes, and the publication must fail with 503.
    refuseWrites(service->database());
    const Reply r = call("POST", "/api/publish", publishBody(kRates), &anna);
    EXPECT_EQ(r.status, 503) << r.text;
    EXPECT_EQ(r.body["error"], "Журнал головного офиса недоступен: ничего не записано и не отправлено");
    // None of these database words may appear in the reply's text.
    for (const char* inside : {"SQL", "sqlite", "INSERT", "hq.db", "readonly", "query"})
        EXPECT_EQ(r.text.find(inside), std::string::npos) << inside;
    // The sleep gives the service's engine thread time to send anything it might. An empty
    // published list shows the refused publication never reached the broker.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(chain.published.empty());
}

TEST_F(Api, NoReadShowsAPasswordHash) {
    const Login root = login("root");
    // A user is created with a known password so the reads below can be searched for it and for
    // its hash's scheme name.
    ASSERT_EQ(call("POST", "/api/users", R"({"user": "boris", "role": "viewer", "password": "boris-password"})", &root).status,
              201);
    for (const char* path : {"/api/users", "/api/audit", "/api/session", "/api/offices", "/api/status"}) {
        const Reply r = call("GET", path, {}, &root);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(r.text.find("scrypt"), std::string::npos) << path;
        EXPECT_EQ(r.text.find("boris-password"), std::string::npos) << path;
    }
}

TEST_F(Api, TheAuditShowsAnAdminEverythingAndOthersTheirOwn) {
    registerOffice("kyiv-1");
    // The result is not checked; the call only leaves a login-failed entry in the audit.
    tryLogin("anna", "a-wrong-one");
    const Login anna = login("anna");
    ASSERT_EQ(call("POST", "/api/publish", publishBody(kRates), &anna).status, 201);
    const Login root = login("root");
    const Reply all = call("GET", "/api/audit", {}, &root);
    std::vector<std::string> actions;
    // The audit reply is an array of entries, and each entry's "action" is collected.
    for (const auto& e : all.body) actions.push_back(e["action"]);
    EXPECT_NE(std::find(actions.begin(), actions.end(), "login-failed"), actions.end());
    EXPECT_NE(std::find(actions.begin(), actions.end(), "publish"), actions.end());
    const Reply own = call("GET", "/api/audit", {}, &anna);
    // Every entry anna sees must be hers, whatever root's listing held.
    for (const auto& e : own.body) EXPECT_EQ(e["user"], "anna") << e.dump();
    EXPECT_EQ(call("POST", "/api/audit", "{}", &root).status, 405) << "nobody writes in it through the API";
}

TEST_F(Api, UsersAreAdminsToManageButNeverTheLastAdmin) {
    const Login root = login("root");
    // A name already taken answers 409. The unknown role and the five-character password below
    // each answer 400.
    EXPECT_EQ(call("POST", "/api/users", R"({"user": "anna", "role": "viewer", "password": "whatever-pw"})", &root).status,
              409);
    EXPECT_EQ(call("POST", "/api/users", R"({"user": "boris", "role": "king", "password": "whatever-pw"})", &root).status,
              400);
    EXPECT_EQ(call("POST", "/api/users", R"({"user": "boris", "role": "viewer", "password": "short"})", &root).status, 400);
    // Deleting or demoting root is refused with 409, while demoting anna succeeds. root is the
    // admin the rig logs in with.
    EXPECT_EQ(call("DELETE", "/api/users/root", "", &root).status, 409);
    EXPECT_EQ(call("PATCH", "/api/users/root", R"({"role": "viewer"})", &root).status, 409);
    EXPECT_EQ(call("PATCH", "/api/users/anna", R"({"role": "viewer"})", &root).status, 200);
    EXPECT_EQ(call("DELETE", "/api/users/nobody", "", &root).status, 404);
}

TEST_F(Api, APublicationFromTheApiGoesOutAndItsOutcomesComeBack) {
    registerOffice("kyiv-1", {"north"});
    registerOffice("kyiv-2", {"north"});
    registerOffice("lviv-1", {"west"});
    const Login anna = login("anna");
    // Only the "north" group is named, so kyiv-1 and kyiv-2 get documents and lviv-1 gets none.
    const Reply published = call("POST", "/api/publish", publishBody(kRates, {{"groups", json::array({"north"})}}), &anna);
    ASSERT_EQ(published.status, 201) << published.text;
    const auto id = published.body["publication"].get<std::int64_t>();
    // Sending happens on the service's own engine thread, so the test polls every 20 ms, for up to
    // 2 s, until two messages are out.
    for (int i = 0; i < 100 && chain.published.size() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(chain.published.size(), 2u);
    EXPECT_TRUE(chain.sentTo("lviv-1").empty());
    // The status pushed below names exactly the issued time of the document kyiv-1 received, so
    // the engine matches it to this publication.
    const std::string issued = documentOf(chain.sentTo("kyiv-1").at(0))["issued"];
    // Put in by the engine's thread's next round, as a broker would.
    chain.inbox.push_back({"pelunar/kyiv-1/status",
                           json{{"issued", issued}, {"applied", issued}, {"result", "applied"},
                                {"boards", {{{"board", 1}, {"label", "1"}, {"result", "выполнено"}}}}}
                               .dump()});
    Reply view;
    // The status is read by the engine thread in a later round, so the view is polled until one
    // office counts as applied.
    for (int i = 0; i < 100; ++i) {
        view = call("GET", "/api/publications/" + std::to_string(id), {}, &anna);
        if (view.body["counts"]["applied"] == 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(view.status, 200);
    EXPECT_EQ(view.body["user"], "anna");
    EXPECT_EQ(view.body["rates"], kRates);
    // Offices come back in the order kyiv-1, then kyiv-2. kyiv-2 got its document but said
    // nothing, so it is still waiting.
    ASSERT_EQ(view.body["offices"].size(), 2u);
    EXPECT_EQ(view.body["offices"][0]["office"], "kyiv-1");
    EXPECT_EQ(view.body["offices"][0]["result"], "applied");
    EXPECT_EQ(view.body["offices"][1]["result"], "waiting");

    const Reply offices = call("GET", "/api/offices", {}, &anna);
    // The list has all three registered offices. kyiv-2 is behind because it has not applied what
    // it was sent.
    ASSERT_EQ(offices.body.size(), 3u);
    EXPECT_EQ(offices.body[0]["issued"], issued);
    EXPECT_FALSE(offices.body[0]["behind"]);
    EXPECT_TRUE(offices.body[1]["behind"]);
    EXPECT_EQ(offices.body[0]["boards"][0]["written"], true);

    const Reply history = call("GET", "/api/offices/kyiv-1/history", {}, &anna);
    ASSERT_EQ(history.body.size(), 1u);
    EXPECT_EQ(history.body[0]["status"]["result"], "applied");

    const Reply rates = call("GET", "/api/rates/history?currency=%D0%95%D0%B2%D1%80%D0%BE", {}, &anna); // Евро
    // Euro appears in one publication only, so its history holds one entry, with the buy figure
    // from kRates.
    ASSERT_EQ(rates.body.size(), 1u) << rates.text;
    EXPECT_EQ(rates.body[0]["buy"], "99.10");
}

// Reads an event stream by hand, as a browser's EventSource would, until `until` is in it.
std::string readEvents(int port, const std::string& cookie, const std::string& until, std::chrono::seconds limit) {
    // The read timeout ends the stream if `until` never arrives.
    httplib::Client events("127.0.0.1", port);
    events.set_read_timeout(limit);
    std::string seen;
    // The receiver returns false once `until` is in the text read so far. This stops the download,
    // so the call returns as soon as the awaited event has come.
    events.Get("/api/events", {{"Cookie", cookie}}, [&](const char* data, std::size_t size) {
        seen.append(data, size);
        return seen.find(until) == std::string::npos;
    });
    return seen;
}

TEST_F(Api, PagesHearOfPublicationsAndOfficesAsTheyHappen) {
    registerOffice("kyiv-1");
    const Login anna = login("anna");
    std::string seen;
    // The listener runs on its own thread, because the stream stays open while the test goes on
    // making changes.
    std::thread listening([&] { seen = readEvents(service->port(), anna.cookie, "event: office", std::chrono::seconds(10)); });
    // The pause lets the stream connect before the publication, so its event is not missed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(call("POST", "/api/publish", publishBody(kRates), &anna).status, 201);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // An online message from kyiv-1 makes the office event that ends the listener's read.
    chain.inbox.push_back({"pelunar/kyiv-1/online", "1"});
    // join waits until the office event has arrived, or until the 10 s timeout has passed.
    listening.join();
    EXPECT_NE(seen.find("event: publication"), std::string::npos) << seen;
    EXPECT_NE(seen.find("event: office\ndata: {"), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"office\":\"kyiv-1\""), std::string::npos) << seen;
}

TEST_F(Api, ASecondServiceCannotTakeTheAddressOfOneThatListens) {
    // Sharing it, the second would answer some of the first one's callers: with sessions
    // it does not know.
    FakeChain otherChain;
    ServiceSettings settings;
    settings.database = folder.file("other.db");
    // The second service asks for the exact port the running service already listens on.
    settings.http.port = service->port();
    settings.cost = kQuickCost;
    // It runs over its own fake broker and database and discards its log lines.
    Service second(settings, otherChain, nullptr, systemMillis, [](const std::string&) {});
    std::string reason;
    // start must fail and give a reason naming the address it could not take.
    EXPECT_FALSE(second.start(reason));
    EXPECT_NE(reason.find("cannot listen on 127.0.0.1:" + std::to_string(service->port())), std::string::npos) << reason;
}

struct Pages : ApiRig {
    // Writes a one-line index page into its own folder and points the service's pages setting at
    // that folder.
    void customize(ServiceSettings& settings) override {
        std::filesystem::create_directories(folder.file("www"));
        folder.write("www/index.html", "<!doctype html><title>Офисы</title>");
        settings.http.pages = folder.file("www");
    }
};

TEST_F(Pages, ThePagesComeFromTheirFolderUnderAStrictPolicy) {
    // The root path serves index.html exactly as written.
    const Reply page = reply(client->Get("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.text, "<!doctype html><title>Офисы</title>");
    const std::string policy = page.header("Content-Security-Policy");
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos) << policy;
    EXPECT_EQ(policy.find("unsafe-inline"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    EXPECT_EQ(page.header("X-Content-Type-Options"), "nosniff");
    // Three spellings of stepping out of the pages folder to the database file. Any answer but 200
    // passes.
    for (const char* outside : {"/../hq.db", "/%2e%2e/hq.db", "/www/../hq.db"})
        EXPECT_NE(reply(client->Get(outside)).status, 200) << outside;
    // A page that does not exist gets a JSON error, like the API does.
    const Reply missing = reply(client->Get("/nothing.html"));
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body["error"], "Нет такой страницы");
}

struct Https : ApiRig {
    void customize(ServiceSettings& settings) override {
        const std::string command = "/usr/bin/openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
                                    "-keyout '" + folder.file("key.pem") + "' -out '" + folder.file("cert.pem") +
                                    "' -days 1 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 2>/dev/null";
        // If openssl fails, the fixture stops here instead of starting a service with no
        // certificate.
        ASSERT_EQ(std::system(command.c_str()), 0);
        settings.http.tlsCertificate = folder.file("cert.pem");
        settings.http.tlsKey = folder.file("key.pem");
    }
};

TEST_F(Https, OverHttpsTheCookieIsSecureAndPlainHttpGetsNothing) {
    httplib::SSLClient secure("127.0.0.1", service->port());
    // The client trusts only the certificate just made, and it verifies the server against it.
    secure.set_ca_cert_path(folder.file("cert.pem").c_str());
    secure.enable_server_certificate_verification(true);
    const Reply login = reply(secure.Post("/api/login", R"({"user": "anna", "password": "anna-password"})",
                                          "application/json"));
    ASSERT_EQ(login.status, 200) << login.text;
    const std::string cookie = login.header("Set-Cookie");
    EXPECT_NE(cookie.find("; Secure"), std::string::npos) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;
    // `client` is the rig's plain HTTP client. A falsy result means no HTTP answer came back at
    // all.
    EXPECT_FALSE(client->Post("/api/login", R"({"user": "anna", "password": "anna-password"})", "application/json"))
        << "no answer in the clear";
}

} // namespace
} // namespace pelunar::hq::test
