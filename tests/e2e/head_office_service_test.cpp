// pelunar-hq end to end: the service against a real mosquitto, with offices following
// it through pelunarctl follow, each with its folder, settings and board-sim.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "chain_broker.h"
#include "end_to_end.h"
#include "headoffice/rates_document.h"

namespace pelunar::e2e {
namespace {

using nlohmann::json;

// The chain's broker: the service logs in as hq and may write every office's rates and
// read everything; each office reads its own rates and writes its own status.
class ChainBroker {
public:
    // The offices and hq each get a user in the broker's configuration, written by
    // writeChainBroker, and a password file holding chainPassword of that user, kept at mode 0600.
    // The broker itself runs only after start().
    explicit ChainBroker(const std::vector<std::string>& offices) : port_(freePort()) {
        std::vector<std::string> users = offices;
        users.push_back("hq");
        writeChainBroker(folder_, port_, users, "hq");
        for (const auto& user : users) {
            folder_.write(user + ".pw", chainPassword(user) + "\n");
            ::chmod(folder_.file(user + ".pw").c_str(), 0600);
        }
    }
    // Kept apart from construction, so that a test can give the service a broker address before
    // any broker is listening there.
    void start() { process_ = startChainBroker(folder_, port_); }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    // Options for pelunarctl or pelunar-hq to connect as `user` with that user's password file.
    Lines login(const std::string& user) const {
        return {"--broker", url(), "--user", user, "--password-file", folder_.file(user + ".pw")};
    }
    // As a broker that did not keep it (a cluster, a restart without persistence).
    void forgetRetained(const std::string& topic) const {
        // Publishing an empty retained message (-r with -n) is how MQTT clears what a broker keeps
        // on a topic. A failure throws, so the test stops there.
        const auto r = runProgram({kMosquittoPub, "-p", std::to_string(port_), "-u", "hq", "-P", "hq-secret", "-r",
                                   "-n", "-t", topic},
                                  folder_.path(), {});
        if (r.status != 0) throw std::runtime_error("mosquitto_pub: " + r.err);
    }

private:
    test::TempFolder folder_;
    int port_;
    std::unique_ptr<RunningProgram> process_;
};

// An office: its folder, two boards on one line of its board-sim, its follower.
class ChainOffice {
public:
    ChainOffice(std::string id, const ChainBroker& broker, const std::string& trust)
        : id_(std::move(id)), broker_(broker), trust_(trust) {
        // Two boards, at addresses 1 and 2, share the simulator's one terminal, with five
        // positions each.
        sim_ = std::make_unique<BoardSim>(Lines{"--address", "1", "--address", "2", "--positions", "5"}, folder_.path());
        // Office files: boards 1 and 2 listed, one currency name and two default rates, all with
        // CRLF line ends.
        folder_.write("usetablo.txt", "1\r\n2\r\n");
        writeOfficeFiles(folder_, {"Доллар"}, {"1", "2"});
        // Each board's settings point at the same terminal with its own address, two currencies
        // and five positions. A failure throws, since nothing after it could work.
        for (const char* board : {"1", "2"}) {
            const auto r = ctl({"settings", "--board", board, "--mode", "port", "--port", sim_->port(), "--address",
                                board, "--currencies", "2", "--positions", "5"});
            if (r.status != 0) throw std::runtime_error("settings: " + r.err);
        }
    }
    // The follower is stopped before the simulator it writes to.
    ~ChainOffice() {
        stop();
        if (sim_) sim_->stop();
    }
    Finished ctl(const Lines& args) { return run(args)->finish(); }
    // The follower runs until stop(), logged in as the office itself and trusting the key file
    // given to the constructor.
    void follow() {
        Lines args{"follow", "--office", id_, "--trust", trust_};
        const Lines login = broker_.login(id_);
        args.insert(args.end(), login.begin(), login.end());
        follower_ = run(args);
    }
    // SIGTERM lets the follower end by itself, and it is given 20 s to do so. Without a follower
    // this does nothing, so the destructor can always call it.
    void stop() {
        if (!follower_) return;
        follower_->signal(SIGTERM);
        follower_->finish(std::chrono::seconds(20));
        follower_.reset();
    }
    // What board n shows, as printed by pelunarctl read; standard error is dropped.
    std::string board(int n) { return ctl({"read", "--board", std::to_string(n)}).out; }
    const std::string& id() const { return id_; }

private:
    // Uses the same environment as EndToEnd's: config and home sit inside the office's own folder,
    // so offices never share settings.
    std::unique_ptr<RunningProgram> run(const Lines& args) {
        Lines argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<RunningProgram>(
            argv, folder_.path(),
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", folder_.file("config")}, {"HOME", folder_.file("home")}});
    }
    std::string id_;
    const ChainBroker& broker_;
    std::string trust_;
    test::TempFolder folder_;
    std::unique_ptr<BoardSim> sim_;
    std::unique_ptr<RunningProgram> follower_;
};

// The service, in a folder of its own with its record, its key and its log.
class HeadOfficeService {
public:
    // Generates an ed25519 key pair with openssl in the service's folder: head.key to sign with,
    // kept at 0600, and head.pub for offices to trust. The publisher anna is added here, before
    // any start, because start logs in as anna.
    explicit HeadOfficeService(const ChainBroker& broker) : broker_(broker), port_(freePort()) {
        for (const Lines& command : {Lines{kOpenssl, "genpkey", "-algorithm", "ed25519", "-out", "head.key"},
                                     Lines{kOpenssl, "pkey", "-in", "head.key", "-pubout", "-out", "head.pub"}}) {
            const auto r = runProgram(command, folder_.path(), {});
            if (r.status != 0) throw std::runtime_error("openssl: " + r.err);
        }
        ::chmod(folder_.file("head.key").c_str(), 0600);
        admin({"user", "add", "anna", "--role", "publisher"}, "anna-password\n");
    }
    ~HeadOfficeService() { kill(); }

    // `more`: options of serve beyond the broker, key and address.
    void start(const Lines& more = {}) {
        // The service signs with head.key, listens on its own port and logs in to the broker as
        // hq; `more` is appended last.
        Lines serve{PELUNAR_HQ_PATH, "serve", "--sign-key", "head.key", "--listen", "127.0.0.1:" + std::to_string(port_)};
        const Lines login = broker_.login("hq");
        serve.insert(serve.end(), login.begin(), login.end());
        serve.insert(serve.end(), more.begin(), more.end());
        // Its log goes to a file: nobody has to keep reading it while it runs.
        Lines argv{"/bin/sh", "-c", "exec \"$0\" \"$@\" 2>>hq.log"};
        // In the sh script, $0 is PELUNAR_HQ_PATH and $@ the rest of serve. exec replaces the
        // shell with the service, and 2>> appends its standard error to hq.log, so lines from
        // earlier runs are kept across restarts.
        argv.insert(argv.end(), serve.begin(), serve.end());
        process_ = std::make_unique<RunningProgram>(argv, folder_.path(), std::map<std::string, std::string>{});
        // Polls for up to 10 s until the port accepts connections; if it never does, the log goes
        // into the error.
        if (!waitFor([&] { return accepting(port_); }, std::chrono::seconds(10)))
            throw std::runtime_error("pelunar-hq did not start: " + log());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Logs in as anna and keeps the session cookie's name=value, cut at the first ';', plus
        // the CSRF token from the reply. Both go with every later get and post.
        const auto r = client_->Post("/api/login", json{{"user", "anna"}, {"password", "anna-password"}}.dump(),
                                     "application/json");
        if (!r || r->status != 200) throw std::runtime_error("no login: " + log());
        const std::string cookie = r->get_header_value("Set-Cookie");
        headers_ = {{"Cookie", cookie.substr(0, cookie.find(';'))},
                    {"X-CSRF-Token", json::parse(r->body)["csrf"].get<std::string>()}};
    }
    void kill() {
        if (!process_) return;
        // SIGKILL gives the service no chance to finish anything, as a crash would, and the
        // restart test relies on that.
        process_->signal(SIGKILL);
        process_->finish(std::chrono::seconds(10));
        process_.reset();
    }
    Finished admin(const Lines& args, const std::string& input = {}) {
        // The shell script pipes `input`, which is its $0, through printf '%s' unchanged, newline
        // included, into the service command given as $@. Example: input "anna-password\n" reaches
        // the service's standard input as exactly those bytes.
        Lines argv{"/bin/sh", "-c", "printf '%s' \"$0\" | exec \"$@\"", input, PELUNAR_HQ_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder_.path(), {});
    }
    json get(const std::string& path) {
        const auto r = client_->Get(path, headers_);
        // No reply gives a null json. A body that does not parse gives a discarded value, as parse
        // does with exceptions turned off.
        return r ? json::parse(r->body, nullptr, false) : json();
    }
    std::pair<int, json> post(const std::string& path, const json& body) {
        const auto r = client_->Post(path, headers_, body.dump(), "application/json");
        // Status 0 means there was no reply at all.
        if (!r) return {0, json()};
        return {r->status, json::parse(r->body, nullptr, false)};
    }
    // The office's row of /api/offices.
    json office(const std::string& id) {
        // Returns null when no row has that office.
        for (const auto& row : get("/api/offices"))
            if (row["office"] == id) return row;
        return json();
    }
    std::string trustFile() const { return folder_.file("head.pub"); }
    std::string log() const { return folder_.read("hq.log"); }

private:
    const ChainBroker& broker_;
    test::TempFolder folder_;
    int port_;
    std::unique_ptr<RunningProgram> process_;
    std::unique_ptr<httplib::Client> client_;
    httplib::Headers headers_;
};

// Each row holds a currency name, then two rates as text.
const json kRates = json::parse(R"([["Доллар США", "92.50", "94.80"], ["Евро", "99.10", "99.90"]])");
// What pelunarctl read is expected to print for a board once kRates are applied: one line per row,
// with the fields separated by tabs.
constexpr const char* kBoardShows = "Доллар США\t92.50 \t94.80 \nЕвро\t99.10 \t99.90 \n";

// broker is declared before hq, which keeps a reference to it, so broker is built first and
// destroyed last. The offices, declared last, are destroyed first and stop their followers while
// the service and the broker are still running.
class HeadOfficeServiceTest : public ::testing::Test {
protected:
    ChainBroker broker{{"A", "B"}};
    HeadOfficeService hq{broker};
    std::unique_ptr<ChainOffice> officeA, officeB;

    // The broker runs from the start, but the service does not, because each test starts it with
    // the options it needs. Both offices are registered in group north before their folders are
    // set up.
    void SetUp() override {
        broker.start();
        for (const char* id : {"A", "B"}) {
            const auto r = hq.admin({"office", "add", id, "--group", "north"});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        officeA = std::make_unique<ChainOffice>("A", broker, hq.trustFile());
        officeB = std::make_unique<ChainOffice>("B", broker, hq.trustFile());
    }

    // Keys of `more` are added to the body or replace its own. The reply's publication id is
    // returned, or 0 when the reply has none.
    std::int64_t publish(const json& more = json::object()) {
        json body = {{"rates", kRates}};
        body.update(more);
        const auto [status, reply] = hq.post("/api/publish", body);
        EXPECT_EQ(status, 201) << reply.dump() << hq.log();
        return reply.value("publication", std::int64_t{0});
    }
    // Returns the office's result in that publication's view, or an empty string when the office
    // is not listed.
    std::string outcome(std::int64_t publication, const std::string& office) {
        const json view = hq.get("/api/publications/" + std::to_string(publication));
        for (const auto& o : view["offices"])
            if (o["office"] == office) return o["result"];
        return {};
    }
};

TEST_F(HeadOfficeServiceTest, APublicationFromTheApiReachesTheBoardsAndTheOfficesAnswerInTheRecord) {
    hq.start();
    officeA->follow();
    officeB->follow();
    // Sent to group north, so both registered offices are targets.
    const auto id = publish({{"groups", json::array({"north"})}});
    ASSERT_TRUE(waitFor([&] { return outcome(id, "A") == "applied" && outcome(id, "B") == "applied"; }))
        << hq.get("/api/publications/" + std::to_string(id)).dump() << hq.log();
    for (auto* office : {officeA.get(), officeB.get()})
        for (const int board : {1, 2}) EXPECT_EQ(office->board(board), kBoardShows) << office->id() << board;
    // Once both have applied it, A's row must show A online, the signature verified, not behind,
    // with its two boards.
    const json a = hq.office("A");
    EXPECT_EQ(a["online"], true);
    EXPECT_EQ(a["result"], "applied");
    EXPECT_EQ(a["verified"], true) << "the office checked the service's signature";
    EXPECT_EQ(a["behind"], false);
    EXPECT_EQ(a["boards"].size(), 2u);
    const json history = hq.get("/api/offices/A/history");
    ASSERT_GE(history.size(), 2u) << history.dump();
    // The first history entry is expected to be of kind online.
    EXPECT_EQ(history[0]["kind"], "online");
}

TEST_F(HeadOfficeServiceTest, AnOfficeOfflineWhenPublishedToIsSentItsDocumentWhenItComesBack) {
    hq.start();
    officeA->follow();
    ASSERT_TRUE(waitFor([&] { return hq.office("A")["online"] == true; })) << hq.log();
    officeA->stop();
    ASSERT_TRUE(waitFor([&] { return hq.office("A")["online"] == false; })) << hq.log();
    // Published while A is offline, to A alone. current becomes an object once the service holds a
    // document for A.
    const auto id = publish({{"offices", json::array({"A"})}});
    ASSERT_TRUE(waitFor([&] { return hq.office("A")["current"].is_object(); }));
    // The broker loses what it kept, as a cluster's other node would not have it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // With the retained rates gone, the test expects the returning office to get its document from
    // the service sending it again, as the log's "sent again" line shows.
    broker.forgetRetained("pelunar/A/rates");
    officeA->follow();
    ASSERT_TRUE(waitFor([&] { return outcome(id, "A") == "applied"; })) << hq.log();
    EXPECT_EQ(officeA->board(1), kBoardShows);
    EXPECT_NE(hq.log().find("sent again"), std::string::npos) << hq.log();
}

TEST_F(HeadOfficeServiceTest, ADocumentIsRenewedBeforeItExpiresAndTheOfficeTakesTheRenewal) {
    // An hour of validity lasts 6 s here: renewed at 4 s.
    hq.start({"--hour-length", "6"});
    officeA->follow();
    // valid_hours 1 makes the document last 6 s here.
    const auto id = publish({{"offices", json::array({"A"})}, {"valid_hours", 1}});
    ASSERT_TRUE(waitFor([&] { return outcome(id, "A") == "applied"; })) << hq.log();
    // The first document's issue time. A different one together with result applied means the
    // office took a renewal; the wait for it lasts up to 15 s.
    const std::string first = hq.office("A")["issued"];
    ASSERT_TRUE(waitFor([&] { return hq.office("A")["issued"] != first && hq.office("A")["result"] == "applied"; },
                        std::chrono::seconds(15)))
        << hq.log();
    const json publication = hq.get("/api/publications/" + std::to_string(id));
    EXPECT_FALSE(publication["renewed"].is_null());
    // The publication's expiry must now lie after the renewal's issue time.
    EXPECT_GT(*instantOf(publication["expires"].get<std::string>()),
              *instantOf(hq.office("A")["issued"].get<std::string>()));
    EXPECT_EQ(officeA->board(1), kBoardShows) << "the same rates";
    EXPECT_NE(hq.log().find("renewed before expiry: A"), std::string::npos) << hq.log();
}

TEST_F(HeadOfficeServiceTest, AScheduledPublicationIsHeldByTheOfficeAndAppliedAtItsTime) {
    hq.start();
    officeA->follow();
    ASSERT_TRUE(waitFor([&] { return hq.office("A")["online"] == true; })) << hq.log();
    const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    // Effective 5000 ms from now. The office's effective_pending must come back as exactly that
    // instant.
    const std::string effective = timestampText(now + 5'000, 180);
    const auto id = publish({{"offices", json::array({"A"})}, {"effective", effective}});
    // The office has it, holds it, and says so: in step, its time still to come.
    ASSERT_TRUE(waitFor([&] {
        const json a = hq.office("A");
        return a["effective_pending"].is_string() && a["behind"] == false;
    })) << hq.office("A").dump();
    EXPECT_EQ(*instantOf(hq.office("A")["effective_pending"].get<std::string>()), now + 5'000);
    // Holds only while the 5 s have not passed yet.
    EXPECT_NE(officeA->board(1), kBoardShows) << "not before its time";
    EXPECT_EQ(outcome(id, "A"), "waiting");
    ASSERT_TRUE(waitFor([&] { return outcome(id, "A") == "applied"; })) << hq.log();
    const auto applied = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    // Applied no earlier than the effective instant, after which effective_pending must be
    // cleared.
    EXPECT_GE(applied, now + 5'000);
    EXPECT_EQ(officeA->board(1), kBoardShows);
    EXPECT_TRUE(hq.office("A")["effective_pending"].is_null());
}

TEST_F(HeadOfficeServiceTest, KilledWithAPublicationRecordedButNotSentItSendsItWhenStartedAgain) {
    // The broker is not there yet: the publication is recorded, not sent.
    ChainBroker away{{"A"}};
    HeadOfficeService offline(away);
    offline.admin({"office", "add", "A"});
    offline.start();
    // The post still gets 201: the publication is recorded even though nothing could reach a
    // broker.
    const auto [status, reply] = offline.post("/api/publish", {{"rates", kRates}});
    ASSERT_EQ(status, 201) << reply.dump();
    // Killed with the publication unsent. The broker and the office then come up before the
    // service starts again on the same folder and record.
    offline.kill();
    away.start();
    ChainOffice office("A", away, offline.trustFile());
    office.follow();
    offline.start();
    // The board shows the rates only once the restarted service sends what it had recorded. One
    // publication in the list means it was not recorded twice.
    ASSERT_TRUE(waitFor([&] { return office.board(1) == kBoardShows; })) << offline.log();
    const json publications = offline.get("/api/publications");
    EXPECT_EQ(publications.size(), 1u) << publications.dump();
}

// The registry's commands, as an administrator types them.
TEST(HeadOfficeCommands, UsersAndOfficesAreAddedListedAndRemovedWithTheirExitStatuses) {
    test::TempFolder folder;
    // Does the same as HeadOfficeService::admin, in a folder where no service runs.
    const auto hq = [&](const Lines& args, const std::string& input = {}) {
        Lines argv{"/bin/sh", "-c", "printf '%s' \"$0\" | exec \"$@\"", input, PELUNAR_HQ_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder.path(), {});
    };
    // The steps run in order, each on the state the earlier ones left: anna exists once added,
    // boris from the step that adds him with a valid password, and kyiv-1 between its add and its
    // removal. As the rows show, usage errors end with status 2 and conflicts with the registry
    // with 1.
    const struct {
        Lines args;
        std::string input;
        int status;
        std::string says; // a part of standard output or error
    } steps[] = {
        {{"user", "add", "anna", "--role", "admin"}, "anna-password\n", 0, "user anna added (admin)"},
        {{"user", "add", "anna", "--role", "viewer"}, "other-password\n", 1, "there is a user anna already"},
        {{"user", "add", "boris", "--role", "king"}, "boris-password\n", 2, "--role: viewer, publisher or admin"},
        {{"user", "add", "boris", "--role", "viewer"}, "short\n", 2, "Пароль короче 8 символов"},
        {{"user", "add", "boris", "--role", "viewer"}, "", 2, "no password on standard input"},
        {{"user", "add", "boris", "--role", "viewer"}, "boris-password\n", 0, "user boris added"},
        {{"user", "list"}, "", 0, "anna  admin  "},
        {{"user", "remove", "anna"}, "", 1, "anna is the last admin"},
        {{"user", "password", "boris"}, "new-password\n", 0, "the password of boris is set"},
        {{"user", "remove", "nobody"}, "", 1, "no user nobody"},
        {{"office", "add", "kyiv-1", "--name", "Тверская, 12", "--group", "north", "--group", "east"}, "", 0,
         "office kyiv-1 registered"},
        {{"office", "add", "kyiv-1"}, "", 1, "office kyiv-1 is registered already"},
        {{"office", "add", "a/b"}, "", 2, "Код офиса не может быть уровнем темы MQTT"},
        {{"office", "list"}, "", 0, "kyiv-1  Тверская, 12  east,north"},
        {{"office", "remove", "kyiv-1"}, "", 0, "office kyiv-1 removed from the registry"},
        {{"office", "remove", "kyiv-1"}, "", 1, "no office kyiv-1 in the registry"},
        {{"office"}, "", 2, "unknown command 'office'"},
        {{"serve", "--broker", "mqtt://127.0.0.1:1"}, "", 2, "--sign-key is needed"},
    };
    // Each step checks the exit status and that `says` appears in standard output or error,
    // printing the command line on failure.
    for (const auto& step : steps) {
        const auto r = hq(step.args, step.input);
        std::string line;
        for (const auto& a : step.args) line += a + " ";
        EXPECT_EQ(r.status, step.status) << line << "\n" << r.out << r.err;
        EXPECT_NE((r.out + r.err).find(step.says), std::string::npos) << line << "\n" << r.out << r.err;
    }
    // The registry file these commands create must be readable and writable by its owner alone.
    struct stat info {};
    ASSERT_EQ(::stat(folder.file("pelunar-hq.db").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
} // namespace pelunar::e2e
