// The head office link end to end: a real mosquitto on 127.0.0.1 with passwords and
// access rules, the head office publishing with pelunarctl, two offices following it,
// each with its own folder, settings and board-sim.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "chain_broker.h"
#include "end_to_end.h"
#include "fake_broker.h"
#include "headoffice/base64.h"
#include "headoffice/connection_options.h"
#include "headoffice/mqtt/mqtt_transport.h"
#include "headoffice/rates_document.h"

namespace pelunar::e2e {
namespace {

// The head office's broker: users head, A and B; A and B read only their own rates and
// write only their own status and online topics, head writes every office's rates.
class Broker {
public:
    // Picks a free port first, writes the broker's folder with the three logins (head is the login
    // allowed every office's rates), then starts the process. The config must exist before `start`
    // reads it.
    Broker() : port_(freePort()) {
        writeChainBroker(folder_, port_, {"head", "A", "B"}, "head");
        start();
    }

    // Starts a new process on the same folder and port, so after `kill` clients find the broker
    // again at the unchanged `url()`.
    void start() { process_ = startChainBroker(folder_, port_); }
    // Gone without a word, as a crashed or unplugged broker is.
    void kill() {
        // SIGKILL lets the broker send no disconnects and close nothing cleanly; `finish` then
        // waits up to 5 s to collect the process.
        process_->signal(SIGKILL);
        process_->finish(std::chrono::seconds(5));
        // Dropping the handle leaves `process_` null until the next `start`.
        process_.reset();
    }
    std::string url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }

    // A password file of its owner alone, as pelunarctl asks.
    std::string passwordFile(const std::string& name, const std::string& password) const {
        // Rewrites the file on every call with a trailing newline, then restricts it to mode 0600.
        // A test that wants a readable file loosens the mode afterwards.
        folder_.write(name, password + "\n");
        ::chmod(folder_.file(name).c_str(), 0600);
        return folder_.file(name);
    }

private:
    // Declared before `port_`, so the folder exists when the constructor body writes the config.
    test::TempFolder folder_;
    int port_;
    // Null between `kill` and the next `start`.
    std::unique_ptr<RunningProgram> process_;
};

// An office: its folder (lists, settings store, journal) and two boards on one line.
class Office {
public:
    // `simExtra`: more board-sim options; `settingsExtra`: more settings for both boards.
    explicit Office(std::string id, const Lines& simExtra = {}, const Lines& settingsExtra = {})
        : id_(std::move(id)) {
        // One simulator answers at addresses 1 and 2, each board having 5 positions.
        Lines simOptions{"--address", "1", "--address", "2", "--positions", "5"};
        // Extra options go after the defaults, so a test can add flags such as `--endless` without
        // repeating the base set.
        simOptions.insert(simOptions.end(), simExtra.begin(), simExtra.end());
        // The simulator runs inside the office folder, beside the files pelunarctl reads and
        // writes.
        sim_ = std::make_unique<BoardSim>(simOptions, folder_.path());
        // Before any document: the office's own lists, in Windows-1251 as old offices keep them.
        folder_.write("usetablo.txt", "1\r\n2\r\n");
        // The baseline the refusal tests compare against: valuts.txt holding one name, and
        // default.txt holding "1\r\n2\r\n". Any later change to these files shows that a document
        // was applied.
        writeOfficeFiles(folder_, {"Доллар"}, {"1", "2"});
        // Both boards point at the same simulator port, each at its own address. `--currencies 2`
        // is why a one-currency document still prints a blank second row.
        for (const char* board : {"1", "2"}) {
            Lines args{"settings", "--board", board, "--mode", "port", "--port", sim_->port(), "--address",
                       board, "--currencies", "2", "--positions", "5"};
            // Per-test settings such as `--verify on` are appended, so they apply to both boards
            // alike.
            args.insert(args.end(), settingsExtra.begin(), settingsExtra.end());
            const auto r = ctl(args);
            // A failed setup throws from the constructor, so the fixture fails before any test
            // step runs against half-configured boards.
            if (r.status != 0) throw std::runtime_error("settings: " + r.err);
        }
    }
    ~Office() {
        // Stops the simulator so its process and port do not outlive the office.
        if (sim_) sim_->stop();
    }

    const std::string& id() const { return id_; }
    // Runs to completion; `start` is for followers that must keep running while the test acts.
    Finished ctl(const Lines& args) { return start(args)->finish(); }
    // XDG_CONFIG_HOME and HOME both point inside this office's folder. Two Office objects, even
    // with the same id, therefore never share a settings store or lock.
    std::unique_ptr<RunningProgram> start(const Lines& args) {
        Lines argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<RunningProgram>(
            argv, folder_.path(),
            std::map<std::string, std::string>{{"XDG_CONFIG_HOME", folder_.file("config")},
                                               {"HOME", folder_.file("home")}});
    }
    std::string file(const std::string& name) const { return folder_.read(name); }
    std::string path(const std::string& name) const { return folder_.file(name); }
    void write(const std::string& name, const std::string& bytes) const { folder_.write(name, bytes); }
    std::string simLog() const { return sim_->log(); }
    // What board N holds, as `read` prints it with the office's own names.
    std::string board(int n) { return ctl({"read", "--board", std::to_string(n)}).out; }
    // Counts journal entries marking a document as done. One document applied to both boards
    // yields 2, so the tests expect 2, then 4, after one and then two documents.
    int documentsJournalled() const {
        const std::string journal = folder_.read("journal.csv");
        int count = 0;
        // Searching again from `at + 1` finds each later occurrence exactly once.
        for (auto at = journal.find(";документ;выполнено;"); at != std::string::npos;
             at = journal.find(";документ;выполнено;", at + 1))
            ++count;
        return count;
    }

private:
    std::string id_;
    test::TempFolder folder_;
    std::unique_ptr<BoardSim> sim_;
};

// The head office: a folder with the lists it publishes from.
class HeadOffice {
public:
    // Runs synchronously in the head office's folder with only XDG_CONFIG_HOME redirected; HOME is
    // left as is.
    Finished ctl(const Lines& args) {
        Lines argv{PELUNARCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProgram(argv, folder_.path(), {{"XDG_CONFIG_HOME", folder_.file("config")}});
    }
    // `rates` holds a buy and a sell per name, in order. For example, {"USD","EUR"} with
    // {"92.50","94.80","99.10","99.90"} gives USD 92.50/94.80 and EUR 99.10/99.90.
    void lists(const Lines& names, const Lines& rates) { writeOfficeFiles(folder_, names, rates); }
    void write(const std::string& name, const std::string& bytes) const { folder_.write(name, bytes); }

private:
    test::TempFolder folder_;
};

class OfficeLink : public ::testing::Test {
protected:
    // Members are built in declaration order and destroyed in reverse, so both offices (and their
    // simulators) go before the broker does.
    Broker broker;
    HeadOffice head;
    Office officeA{"A"};
    Office officeB{"B"};

    // The connection flags are appended at the end, so the returned list's last element is always
    // the password file's path. An empty `password` means the login's regular one, `user` plus
    // "-secret", which the mosquitto_pub helpers below also use.
    Lines as(const std::string& user, const Lines& args, const std::string& password = {}) {
        Lines all = args;
        // Each call rewrites the password file and resets its mode to 0600.
        const std::string file = broker.passwordFile(user + ".pw", password.empty() ? user + "-secret" : password);
        all.insert(all.end(), {"--broker", broker.url(), "--user", user, "--password-file", file});
        return all;
    }
    // Writes the head office's lists first, because publish reads them from its folder.
    Finished publish(const std::string& office, const Lines& names, const Lines& rates) {
        head.lists(names, rates);
        return head.ctl(as("head", {"publish", "--office", office}));
    }
    // The login is always the office's own id while the topic comes from `topicOf`, which lets a
    // test have B's login ask for A's rates.
    Finished followOnce(Office& office, const std::string& topicOf) {
        return office.ctl(as(office.id(), {"follow", "--once", "--office", topicOf}));
    }
};

// Both documents are published before anyone follows; the follows find them because the broker
// keeps them retained.
TEST_F(OfficeLink, APublishReachesEveryBoardOfItsOfficeByteForByte) {
    const auto toA = publish("A", {"Доллар США", "Евро"}, {"92.50", "94.80", "99.10", "99.90"});
    ASSERT_EQ(toA.status, 0) << toA.err;
    const auto toB = publish("B", {"Юань"}, {"12.10", "12.90"});
    ASSERT_EQ(toB.status, 0) << toB.err;

    const auto a = followOnce(officeA, "A");
    EXPECT_EQ(a.status, 0) << a.err;
    // One line per board, in board order, each reporting the board and its address as done.
    EXPECT_EQ(a.out, "1\t1\tвыполнено\n2\t2\tвыполнено\n");
    const auto b = followOnce(officeB, "B");
    EXPECT_EQ(b.status, 0) << b.err;

    // Each office's lists are the head office's, and both its boards hold them.
    EXPECT_EQ(officeA.file("valuts.txt"), cp1251::fromUtf8("Доллар США\r\nЕвро\r\n"));
    EXPECT_EQ(officeA.file("default.txt"), "92.50\r\n94.80\r\n99.10\r\n99.90\r\n");
    // A value is sent in its positions and one blank more, and comes back so.
    for (const int board : {1, 2}) {
        // With 5 positions, "92.50" fills them all and comes back with one trailing blank.
        EXPECT_EQ(officeA.board(board), "Доллар США\t92.50 \t94.80 \nЕвро\t99.10 \t99.90 \n") << board;
        // The board shows two currencies; the second row is blank, as the table is.
        EXPECT_EQ(officeB.board(board), "Юань\t12.10 \t12.90 \n\t     \t     \n") << board;
    }
    // One document on two boards: two journal entries.
    EXPECT_EQ(officeA.documentsJournalled(), 2);

    // The same retained document again is no newer: nothing is written twice.
    const auto again = followOnce(officeA, "A");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(officeA.documentsJournalled(), 2);
}

// One case where office A's topic carries something that must change nothing at the follower.
struct Untouched {
    const char* name;
    Lines rates;          // what the head office sends office A
    const char* follower; // the office that follows A's topic
    const char* says;     // a part of its standard error

    // Gives readable names to parameters in gtest's failure output.
    friend void PrintTo(const Untouched& c, std::ostream* os) { *os << c.name; }
};

class NothingChanges : public OfficeLink, public ::testing::WithParamInterface<Untouched> {};

// Publishing itself must succeed in both cases: the head office does not check the office's board
// widths, and topic access is enforced only by the broker.
TEST_P(NothingChanges, NoFileNoBoardAndStatus2) {
    const Untouched& c = GetParam();
    ASSERT_EQ(publish("A", {"USD"}, c.rates).status, 0);
    // Choosing the follower lets B's login attempt A's topic.
    Office& office = std::string(c.follower) == "A" ? officeA : officeB;
    const auto r = followOnce(office, "A");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Both lists still hold what the Office constructor wrote, and the simulator log shows no
    // write command at all.
    EXPECT_EQ(office.file("valuts.txt"), cp1251::fromUtf8("Доллар\r\n"));
    EXPECT_EQ(office.file("default.txt"), "1\r\n2\r\n");
    EXPECT_EQ(office.file(".pelunar-applied"), "");
    EXPECT_EQ(office.simLog().find("write"), std::string::npos) << office.simLog();
}

// The parameter's `name` becomes the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Documents, NothingChanges,
    ::testing::Values(
        // Longer than the office's boards show: only the office's checks can tell.
        Untouched{"refused_by_the_checks", {"92.50", "1234567"}, "A", "were refused: nothing written"},
        // B's login may not read A's topic: the broker delivers nothing.
        Untouched{"another_offices_rates", {"92.50", "94.80"}, "B", "no rates document came"}),
    [](const auto& info) { return std::string(info.param.name); });

// A wrong password is refused by the broker for publish and follow alike, and both end with status
// 2.
TEST_F(OfficeLink, AWrongPasswordOrAPasswordOthersCanReadIsStatus2) {
    head.lists({"USD"}, {"92.50", "94.80"});
    const auto publishing = head.ctl(as("head", {"publish", "--office", "A"}, "wrong"));
    EXPECT_EQ(publishing.status, 2);
    EXPECT_NE(publishing.err.find("refused the connection"), std::string::npos) << publishing.err;
    const auto following = officeA.ctl(as("A", {"follow", "--once", "--office", "A"}, "wrong"));
    EXPECT_EQ(following.status, 2);
    EXPECT_NE(following.err.find("refused the connection"), std::string::npos) << following.err;

    // The password file's path is the last argument `as` adds; making it 0644 must be caught
    // before any connection.
    Lines open = as("head", {"publish", "--office", "A"});
    ::chmod(open.back().c_str(), 0644);
    const auto readable = head.ctl(open);
    EXPECT_EQ(readable.status, 2);
    EXPECT_NE(readable.err.find("chmod 600"), std::string::npos) << readable.err;
}

// A long-running follower must survive a broker killed without notice, reconnect, and apply the
// next document.
TEST_F(OfficeLink, AFollowerOutlivesTheBrokerAndEndsWithStatus0OnSigterm) {
    auto follower = officeA.start(as("A", {"follow", "--office", "A"}));
    ASSERT_EQ(publish("A", {"USD"}, {"92.50", "94.80"}).status, 0);
    // Waits until the first document is on both boards, so the kill happens after a completed
    // apply.
    ASSERT_TRUE(waitFor([&] { return officeA.documentsJournalled() == 2; })) << officeA.file("journal.csv");

    broker.kill();
    // The publish right after the restart is retained. Even if the follower reconnects only later,
    // its subscription still delivers the document.
    broker.start();
    const auto again = publish("A", {"USD", "EUR"}, {"93.00", "95.00", "99.00", "99.90"});
    ASSERT_EQ(again.status, 0) << again.err;
    // Two documents on two boards: four entries.
    ASSERT_TRUE(waitFor([&] { return officeA.documentsJournalled() == 4; })) << officeA.file("journal.csv");
    EXPECT_EQ(officeA.board(2), "USD\t93.00 \t95.00 \nEUR\t99.00 \t99.90 \n");

    // SIGTERM is the orderly stop; it must give status 0 and the log must show that a reconnect
    // happened.
    follower->signal(SIGTERM);
    const auto ended = follower->finish(std::chrono::seconds(20));
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_NE(ended.err.find("connected again"), std::string::npos) << ended.err;
}

// ---------------------------------------------------------------- the chain

TEST_F(OfficeLink, OnePublishReachesEveryOfficeNamedAndOfficesShowsWhatEachApplied) {
    // One office by --office, the other from a list, with the list's comments.
    head.lists({"Доллар США", "Евро"}, {"92.50", "94.80", "99.10", "99.90"});
    // A comment line, a blank line, B, and A padded with blanks. Together with `--office A` this
    // must count as 2 offices: the padding is trimmed and the repeated A is counted once.
    head.write("offices.txt", "# the chain\r\n\r\nB\r\n  A  \r\n");
    const auto sent = head.ctl(as("head", {"publish", "--office", "A", "--offices", "offices.txt"}));
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.err.find("rates for 2 offices published"), std::string::npos) << sent.err;

    // A follows and stays online; B takes its document once and goes away.
    auto followerA = officeA.start(as("A", {"follow", "--office", "A"}));
    // A is a running follower, so the test waits for its two journal entries instead of a return
    // status.
    ASSERT_TRUE(waitFor([&] { return officeA.documentsJournalled() == 2; })) << officeA.file("journal.csv");
    const auto b = followOnce(officeB, "B");
    ASSERT_EQ(b.status, 0) << b.err;
    // Both offices hold the same two-currency table.
    for (Office* office : {&officeA, &officeB})
        EXPECT_EQ(office->board(1), "Доллар США\t92.50 \t94.80 \nЕвро\t99.10 \t99.90 \n") << office->id();

    // Both wrote both their boards; B is offline, so the head office is told to look.
    const auto shown = head.ctl(as("head", {"offices"}));
    EXPECT_EQ(shown.status, 1) << shown.err;
    // A header row plus one row per office. A comes before B although offices.txt names B first.
    const Lines lines = splitOutput(shown.out);
    ASSERT_EQ(lines.size(), 3u) << shown.out;
    EXPECT_EQ(lines[0].rfind("office  online  issued", 0), 0u) << shown.out;
    // Takes the 29 characters starting at the first "20" in A's row as the issued text. Both rows
    // must show exactly that, proving one publish stamped both documents with the same time.
    const std::string issued = lines[1].substr(lines[1].find("20"), 29);
    EXPECT_EQ(lines[1].rfind("A       yes     " + issued + "  ", 0), 0u) << shown.out;
    // Each office reports 2 boards written and 0 failed.
    EXPECT_NE(lines[1].find("  applied  2        0"), std::string::npos) << shown.out;
    EXPECT_EQ(lines[2].rfind("B       no      " + issued + "  ", 0), 0u) << shown.out;
    EXPECT_NE(lines[2].find("  applied  2        0"), std::string::npos) << shown.out;

    // With B back, every office is online and applied the document: status 0.
    auto followerB = officeB.start(as("B", {"follow", "--office", "B"}));
    // Polls until B's follower has reported online, turning the overall status to 0.
    ASSERT_TRUE(waitFor([&] { return head.ctl(as("head", {"offices"})).status == 0; }));
    const auto json = head.ctl(as("head", {"offices", "--json"}));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.rfind(R"([{"office":"A","online":true,"issued":")" + issued, 0), 0u) << json.out;
    // An unsigned document yields `key` null and `verified` false, and A's object is followed
    // directly by B's, both online.
    EXPECT_NE(json.out.find(R"("result":"applied","written":2,"failed":0,"problems":[],"key":null,"verified":false},{"office":"B","online":true)"),
              std::string::npos)
        << json.out;

    // Each follower must end with status 0 on SIGTERM.
    for (auto* follower : {followerA.get(), followerB.get()}) {
        follower->signal(SIGTERM);
        EXPECT_EQ(follower->finish(std::chrono::seconds(20)).status, 0);
    }
}

TEST_F(OfficeLink, OfficesSaysWhichOfficeDidNotReachEveryBoard) {
    // B's board 2 is gone: its settings point nowhere.
    const auto moved = officeB.ctl({"settings", "--board", "2", "--port", "/dev/null-board"});
    ASSERT_EQ(moved.status, 0) << moved.err;
    head.lists({"USD"}, {"92.50", "94.80"});
    // `--office` may repeat for publish; each value adds one office.
    ASSERT_EQ(head.ctl(as("head", {"publish", "--office", "A", "--office", "B"})).status, 0);
    auto followerA = officeA.start(as("A", {"follow", "--office", "A"}));
    auto followerB = officeB.start(as("B", {"follow", "--office", "B"}));

    // Both online, both dealt with the document; B's second board did not take it.
    Finished json;
    // Polls because both followers report asynchronously. `json` is captured by reference, so a
    // timeout prints the last answer seen.
    ASSERT_TRUE(waitFor([&] {
        json = head.ctl(as("head", {"offices", "--json"}));
        return json.out.find(R"("written":1,"failed":1)") != std::string::npos &&
               json.out.find(R"("written":2,"failed":0)") != std::string::npos;
    })) << json.out;
    // Status 1 because one office has a failed board, even though both are online.
    EXPECT_EQ(json.status, 1) << json.err;
    EXPECT_NE(json.out.find(R"({"office":"A","online":true,)"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(R"({"office":"B","online":true,)"), std::string::npos) << json.out;

    for (auto* follower : {followerA.get(), followerB.get()}) {
        follower->signal(SIGTERM);
        EXPECT_EQ(follower->finish(std::chrono::seconds(20)).status, 0);
    }
}

// Where the head office sees no office at all, nothing tells it that all is well.
TEST_F(OfficeLink, OfficesUnderAnotherPrefixOrOutOfALoginsReachAreNoneAndStatus1) {
    // Baseline: with the default prefix, A appears as a row after the header.
    head.lists({"USD"}, {"92.50", "94.80"});
    ASSERT_EQ(head.ctl(as("head", {"publish", "--office", "A"})).status, 0);
    ASSERT_EQ(followOnce(officeA, "A").status, 0);
    const auto all = head.ctl(as("head", {"offices"}));
    ASSERT_NE(all.out.find("\nA "), std::string::npos) << all.out;

    // Another prefix finds no topics. The result is an empty table, status 1, and a message naming
    // the prefix.
    const auto elsewhere = head.ctl(as("head", {"offices", "--prefix", "elsewhere"}));
    EXPECT_EQ(elsewhere.status, 1) << elsewhere.err;
    EXPECT_EQ(elsewhere.out, "office  online  issued  applied  result  written  failed\n");
    EXPECT_NE(elsewhere.err.find("no office has a status or online topic under elsewhere/"), std::string::npos)
        << elsewhere.err;
    // An office's login may read no other office's topics, nor its own status: the
    // broker takes the subscription and delivers nothing.
    const auto asOffice = officeA.ctl(as("A", {"offices", "--json"}));
    EXPECT_EQ(asOffice.status, 1) << asOffice.err;
    EXPECT_EQ(asOffice.out, "[]\n");
}

// One folder the head office must refuse to publish from, with the text expected in standard
// error.
struct NotSent {
    const char* name;
    Lines names; // valuts.txt; empty: none
    Lines rates;
    const char* says;
};

// A plain test rather than OfficeLink: no broker is started at all.
class PublishRefuses : public ::testing::TestWithParam<NotSent> {};

// The checks come before the connection: a broker that nobody runs would make any
// attempt to send end with status 1.
TEST_P(PublishRefuses, RatesNoOfficeShouldShowWithStatus2BeforeConnecting) {
    const NotSent& c = GetParam();
    HeadOffice head;
    // No names means only default.txt is written, so the folder has no valuts.txt.
    if (c.names.empty())
        head.write("default.txt", "92.50\r\n94.80\r\n");
    else
        head.lists(c.names, c.rates);
    // The port is free and nothing listens there, so status 2 rather than 1 shows the folder
    // checks ran before any connection attempt.
    const auto r = head.ctl({"publish", "--broker", "mqtt://127.0.0.1:" + std::to_string(freePort()), "--office", "A"});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the rates cannot be sent"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
}

// In `an_empty_rate`, two names need four rates but three are given, so EUR has no sell value. In
// `sell_below_buy`, 92.50 sells below 94.80 buys.
INSTANTIATE_TEST_SUITE_P(
    Folders, PublishRefuses,
    ::testing::Values(NotSent{"no_currency_list", {}, {}, "valuts.txt"},
                      NotSent{"an_empty_rate", {"USD", "EUR"}, {"92.50", "94.80", "99.10"}, "EUR: продажа не указана"},
                      NotSent{"sell_below_buy", {"USD"}, {"94.80", "92.50"}, "ниже покупки"},
                      NotSent{"a_decimal_comma", {"USD"}, {"92,50", "94.80"}, "\"92,50\" с запятой; пишите точку"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every message must be sent before any acknowledgement is awaited, and unacknowledged offices
// must be named in the error.
TEST(PublishToAChain, EveryMessageGoesOutBeforeAnyAnswerAndTheUnacknowledgedAreNamed) {
    // More offices than the library would have in flight by default (20); the broker
    // answers only once it has all of them, and never for D7.
    const std::set<std::string> silent{"chain/D7/rates"};
    // This broker acknowledges nothing until 25 messages have arrived, and never acknowledges
    // chain/D7/rates. A publisher that waits for each acknowledgement before sending the next
    // would stall.
    WithholdingBroker broker(25, silent);
    HeadOffice head;
    head.lists({"USD"}, {"92.50", "94.80"});
    std::string list;
    // Twenty-five ids, D1 to D25, one per LF-terminated line.
    for (int i = 1; i <= 25; ++i) list += "D" + std::to_string(i) + "\n";
    head.write("offices.txt", list);
    // With `--prefix chain` the topics are chain/D1/rates to chain/D25/rates.
    const auto r = head.ctl({"publish", "--broker", broker.url(), "--prefix", "chain", "--offices", "offices.txt"});
    EXPECT_EQ(r.status, 1) << r.err;
    // 24 acknowledged, 1 not: status 1, with the unacknowledged ids listed after the last ": ",
    // here only D7.
    EXPECT_NE(r.err.find("the rates of 1 of 25 offices were not acknowledged"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.rfind(": ") + 2), "D7\n") << r.err;
    // All 25 arrived at the broker despite the missing acknowledgement.
    EXPECT_EQ(broker.received().size(), 25u);
}

// Nothing listens on this port either, so every case must fail on its arguments with status 2.
TEST(PublishToAChain, OnlyTheOfficeOptionRepeatsAndEveryIdMustBeATopicLevel) {
    HeadOffice head;
    head.lists({"USD"}, {"92.50", "94.80"});
    head.write("bad.txt", "A\nB\nnorth/7\n");
    const std::string broker = "mqtt://127.0.0.1:" + std::to_string(freePort());
    const struct {
        Lines args;
        const char* says;
    } cases[] = {
        {{"publish", "--broker", broker, "--offices", "bad.txt"},
         "--offices: bad.txt, line 3: 'north/7' cannot be one level of an MQTT topic"},
        {{"publish", "--broker", broker, "--office", "A", "--office", "B/C"}, "--office: 'B/C' cannot be one level"},
        {{"publish", "--broker", broker, "--offices", "missing.txt"}, "missing.txt"},
        {{"publish", "--broker", broker}, "no office to publish to"},
        {{"publish", "--broker", broker, "--office", "A", "--prefix", "a", "--prefix", "b"}, "--prefix is given twice"},
        {{"follow", "--broker", broker, "--office", "A", "--office", "B"}, "--office is given twice"},
    };
    // SCOPED_TRACE tags each failure with the case's expected text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        const auto r = head.ctl(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
}

// The first document is applied, so the office starts with 2 journal entries.
TEST_F(OfficeLink, AfterAnAbsenceOnlyTheNewestDocumentIsWritten) {
    ASSERT_EQ(publish("A", {"USD"}, {"90.00", "91.00"}).status, 0);
    ASSERT_EQ(followOnce(officeA, "A").status, 0);
    ASSERT_EQ(officeA.documentsJournalled(), 2);

    // Two documents while the office is away; the older must never reach a board.
    ASSERT_EQ(publish("A", {"USD"}, {"92.00", "93.00"}).status, 0);
    ASSERT_EQ(publish("A", {"USD"}, {"94.00", "95.00"}).status, 0);
    auto follower = officeA.start(as("A", {"follow", "--office", "A"}));
    // Four entries means exactly one more document was applied on both boards.
    ASSERT_TRUE(waitFor([&] { return officeA.documentsJournalled() == 4; })) << officeA.file("journal.csv");
    // Gives a late second document two seconds to show up before the follower is stopped.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    follower->signal(SIGTERM);
    const auto ended = follower->finish(std::chrono::seconds(20));
    EXPECT_EQ(ended.status, 0) << ended.err;
    EXPECT_EQ(officeA.documentsJournalled(), 4) << officeA.file("journal.csv");
    // The middle document's rates never appear in the journal.
    EXPECT_EQ(officeA.file("journal.csv").find("92.00"), std::string::npos) << officeA.file("journal.csv");
    EXPECT_EQ(officeA.board(1), "USD\t94.00 \t95.00 \n\t     \t     \n");
}

// The second follower in the same folder must be refused, status 2, without disturbing the first.
TEST_F(OfficeLink, ASecondFollowerOfTheSameFolderEndsWithStatus2) {
    auto first = officeA.start(as("A", {"follow", "--office", "A"}));
    // Waits for the lock file so that the second follower surely finds the first one running.
    ASSERT_TRUE(waitFor([&] { return e2e::fileExists(officeA.path(".pelunar-follow.lock")); }));
    const auto second = followOnce(officeA, "A");
    // The second follower was refused before it connected: had it connected with the same client
    // id, the first would have lost its session.
    EXPECT_EQ(second.status, 2) << second.err;
    EXPECT_NE(second.err.find("another follower"), std::string::npos) << second.err;
    first->signal(SIGTERM);
    const auto ended = first->finish(std::chrono::seconds(20));
    EXPECT_EQ(ended.status, 0) << ended.err;
    // The first one kept its connection: nobody took its session.
    EXPECT_EQ(ended.err.find("connection was lost"), std::string::npos) << ended.err;
}

// Two folders have two locks, so both followers run. They share the client id, though, and each in
// turn takes the session over from the other.
TEST_F(OfficeLink, TwoFollowersOfOneOfficeInTwoFoldersAreToldOfTheTakeOver) {
    // A second folder for the same office id, with its own settings and simulator.
    Office otherFolderOfA{"A"};
    auto first = officeA.start(as("A", {"follow", "--office", "A"}));
    auto second = otherFolderOfA.start(as("A", {"follow", "--office", "A"}));
    // Keeps both followers running long enough for the broker to hand the session over and each of
    // them to log it.
    std::this_thread::sleep_for(std::chrono::seconds(16));
    first->signal(SIGTERM);
    second->signal(SIGTERM);
    for (auto* follower : {first.get(), second.get()}) {
        const auto ended = follower->finish(std::chrono::seconds(20));
        EXPECT_EQ(ended.status, 0) << ended.err;
        EXPECT_NE(ended.err.find("another client with the client id pelunar-A takes this office's session over"),
                  std::string::npos)
            << ended.err;
    }
}

// A list file that cannot be written must leave both lists and the boards as they were.
TEST_F(OfficeLink, AListThatCannotBeWrittenChangesNeitherListNorBoard) {
    ASSERT_EQ(publish("A", {"EUR"}, {"92.50", "94.80"}).status, 0);
    // A folder where default.txt should be: no file can replace it.
    ::unlink(officeA.path("default.txt").c_str());
    ::mkdir(officeA.path("default.txt").c_str(), 0755);

    // default.txt is now a directory, so the follower cannot write the new list in its place.
    const auto r = followOnce(officeA, "A");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("Не удалось записать файл default.txt"), std::string::npos) << r.err;
    // valuts.txt keeps the constructor's contents, and the simulator never got a write command.
    EXPECT_EQ(officeA.file("valuts.txt"), cp1251::fromUtf8("Доллар\r\n"));
    EXPECT_EQ(officeA.simLog().find("write"), std::string::npos) << officeA.simLog();
}

// Both boards answer the verify's read without end, each until the read's 30 s bound:
// the document takes a minute, longer than the broker waits for a sign of life.
TEST_F(OfficeLink, SlowALongApplyKeepsTheConnection) {
    // The simulator answers endlessly and verifying is on, so each board's verify read runs until
    // its own time limit.
    Office slow{"A", {"--endless"}, {"--verify", "on"}};
    ASSERT_EQ(publish("A", {"USD"}, {"92.50", "94.80"}).status, 0);
    auto follower = slow.start(as("A", {"follow", "--office", "A"}));
    // Counts every journal entry for a document, not only successful ones, since a verify that
    // times out may end differently.
    const auto documents = [&] {
        const std::string journal = slow.file("journal.csv");
        int count = 0;
        for (auto at = journal.find(";документ;"); at != std::string::npos; at = journal.find(";документ;", at + 1))
            ++count;
        return count;
    };
    // Two boards, each waiting out its read bound, take about a minute; 150 s leaves room.
    ASSERT_TRUE(waitFor([&] { return documents() == 2; }, std::chrono::seconds(150))) << slow.file("journal.csv");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    follower->signal(SIGTERM);
    // The limit counts from the follower's start.
    const auto ended = follower->finish(std::chrono::seconds(200));
    EXPECT_EQ(ended.status, 0) << ended.err;
    // The connection stayed up through the apply, and the status report after it was sent.
    EXPECT_EQ(ended.err.find("connection was lost"), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("the status was not sent"), std::string::npos) << ended.err;
}

// ---------------------------------------------------------------- TLS

// A broker over TLS with certificates the test makes: its own CA and another one; a
// listener whose certificate is for 127.0.0.1 and localhost, one whose certificate is
// for another name, and a plain one.
class TlsBroker {
public:
    // Builds two unrelated self-signed CAs, valid two days. Only the first one signs the server
    // certificates.
    TlsBroker() {
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
                 "-subj", "/CN=PELUNAR test CA"});
        openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "other-ca.key", "-out", "other-ca.crt",
                 "-days", "2", "-subj", "/CN=Another CA"});
        serverCertificate("server", "127.0.0.1", "subjectAltName=IP:127.0.0.1,DNS:localhost");
        serverCertificate("elsewhere", "broker.example", "subjectAltName=DNS:broker.example");
        // Anonymous clients are allowed, so the TLS tests pass no login. Errors go to standard
        // error, which `finish` returns if startup fails.
        std::string conf = "user root\npersistence false\nallow_anonymous true\nlog_dest stderr\nlog_type error\n"
                           "per_listener_settings false\n";
        // Both TLS listeners trust the same CA and differ only in their certificate and key.
        for (const auto& [port, name] : {std::pair{good_, "server"}, {otherName_, "elsewhere"}})
            conf += "listener " + std::to_string(port) + " 127.0.0.1\ncafile " + folder_.file("ca.crt") +
                    "\ncertfile " + folder_.file(std::string(name) + ".crt") + "\nkeyfile " +
                    folder_.file(std::string(name) + ".key") + "\n";
        // A listener with no TLS, for the test that points mqtts at it.
        conf += "listener " + std::to_string(plain_) + " 127.0.0.1\n";
        folder_.write("mosquitto.conf", conf);
        process_ = std::make_unique<RunningProgram>(
            std::vector<std::string>{kMosquitto, "-c", folder_.file("mosquitto.conf")}, folder_.path(),
            std::map<std::string, std::string>{});
        // Waits for all three listeners. If any is missing after 10 s, it collects mosquitto's
        // error output and throws.
        for (const int port : {good_, otherName_, plain_})
            if (!waitFor([&] { return accepting(port); }, std::chrono::seconds(10)))
                throw std::runtime_error("mosquitto did not start: " + process_->finish(std::chrono::seconds(1)).err);
    }
    std::string url(int port) const { return "mqtts://127.0.0.1:" + std::to_string(port); }
    std::string file(const std::string& name) const { return folder_.file(name); }
    // These are initialized in declaration order before the constructor body runs, so the config
    // can use all three ports.
    const int good_ = freePort();
    const int otherName_ = freePort();
    const int plain_ = freePort();

private:
    // Runs in the broker's folder, so relative names such as ca.key resolve there.
    void openssl(Lines args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        const auto r = runProgram(args, folder_.path(), {});
        if (r.status != 0) throw std::runtime_error("openssl: " + r.err);
    }
    void serverCertificate(const std::string& name, const std::string& cn, const std::string& san) {
        // The SAN extension file is passed to `x509 -extfile`. Without it the certificate would
        // carry only the CN.
        folder_.write(name + ".ext", san + "\n");
        openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                 "/CN=" + cn});
        // Signs the request with the test CA; -CAcreateserial creates the serial file the first
        // time.
        openssl({"x509", "-req", "-in", name + ".csr", "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial", "-out",
                 name + ".crt", "-days", "2", "-extfile", name + ".ext"});
    }

    test::TempFolder folder_;
    std::unique_ptr<RunningProgram> process_;
};

class OfficeLinkTls : public ::testing::Test {
protected:
    TlsBroker broker;
    HeadOffice head;
    Office office{"A"};

    // No login: this broker allows anonymous clients.
    Finished followOnce(int port, const std::string& cafile) {
        return office.ctl({"follow", "--once", "--office", "A", "--broker", broker.url(port), "--cafile", cafile});
    }
};

TEST_F(OfficeLinkTls, TheRightCaCarriesTheRatesToTheBoards) {
    head.lists({"USD"}, {"92.50", "94.80"});
    const auto sent = head.ctl({"publish", "--office", "A", "--broker", broker.url(broker.good_), "--cafile",
                                broker.file("ca.crt")});
    ASSERT_EQ(sent.status, 0) << sent.err;
    const auto r = followOnce(broker.good_, broker.file("ca.crt"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1\t1\tвыполнено\n2\t2\tвыполнено\n");
}

// One certificate failure and the text that must explain it.
struct TlsFault {
    const char* name;
    bool otherName;   // the listener whose certificate is for broker.example
    const char* ca;   // the --cafile
    const char* says; // a part of standard error
};

class TlsFaults : public OfficeLinkTls, public ::testing::WithParamInterface<TlsFault> {};

// Each failure ends with status 2 and a specific reason.
TEST_P(TlsFaults, ACertificateThatFailsEndsFollowWithStatus2AndSaysWhy) {
    const TlsFault& c = GetParam();
    // `another_name` uses the listener whose certificate names a different host; `another_ca` uses
    // the correct listener but the other CA.
    const auto r = followOnce(c.otherName ? broker.otherName_ : broker.good_, broker.file(c.ca));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Never said to be connected: the handshake failed.
    EXPECT_EQ(r.err.find("connected"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("following"), std::string::npos) << r.err;
    // The library's generic TLS message must not reach the user; only the specific reason appears.
    EXPECT_EQ(r.err.find("A TLS error occurred"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsFaults,
    ::testing::Values(TlsFault{"another_ca", false, "other-ca.crt", "the broker's certificate is not trusted"},
                      TlsFault{"another_name", true, "ca.crt",
                               "the broker's certificate is for another name than 127.0.0.1"}),
    [](const auto& info) { return std::string(info.param.name); });

// mqtts against the plain listener fails as a connection problem (status 1), not as bad input.
TEST_F(OfficeLinkTls, APlainListenerOrAMissingCaFileIsSaidInWords) {
    head.lists({"USD"}, {"92.50", "94.80"});
    const auto plain = head.ctl({"publish", "--office", "A", "--broker", broker.url(broker.plain_), "--cafile",
                                 broker.file("ca.crt")});
    EXPECT_EQ(plain.status, 1) << plain.err;
    EXPECT_NE(plain.err.find("not a TLS listener: the other side ended the TLS handshake"), std::string::npos) << plain.err;

    const std::string missing = broker.file("no-such-ca.crt");
    // A missing CA file is an input error: status 2, naming the path.
    const auto r = followOnce(broker.good_, missing);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("the CA file " + missing + " cannot be read"), std::string::npos) << r.err;
}

// ---------------------------------------------------------------- signed documents

// Ed25519 key pairs made as the README makes them, with OpenSSL's own tool.
class KeyPairs {
public:
    // The private key's path; the public key is beside it as NAME.pub.
    std::string make(const std::string& name) {
        // Ed25519 keys via genpkey. The private key is set to 0600 before the public key is
        // derived from it.
        const std::string key = folder_.file(name + ".key");
        run({kOpenssl, "genpkey", "-algorithm", "ed25519", "-out", key});
        ::chmod(key.c_str(), 0600);
        run({kOpenssl, "pkey", "-in", key, "-pubout", "-out", folder_.file(name + ".pub")});
        return key;
    }
    std::string publicKey(const std::string& name) const { return folder_.read(name + ".pub"); }
    // Writes any PEM text under `name`, for example several public keys concatenated into one
    // trust file.
    std::string trustFile(const std::string& name, const std::string& pem) const {
        folder_.write(name, pem);
        return folder_.file(name);
    }

private:
    // Throws with the tool's error output if it fails, so key setup never silently yields missing
    // files.
    void run(const Lines& argv) {
        const auto r = runProgram(argv, folder_.path(), {});
        if (r.status != 0) throw std::runtime_error(argv[0] + ": " + r.err);
    }
    test::TempFolder folder_;
};

TEST_F(OfficeLink, OnlyWhatATrustedKeySignedReachesTheBoards) {
    KeyPairs keys;
    const std::string headKey = keys.make("head");
    const std::string nextKey = keys.make("next");
    const std::string otherKey = keys.make("other");
    // The office trusts the head office's key and the one it rolls over to.
    const std::string trust = keys.trustFile("trust.pem", keys.publicKey("head") + keys.publicKey("next"));
    // Rewrites the head office's lists on every call. With no key, publish sends an unsigned
    // document.
    const auto publishSigned = [&](const Lines& rates, const std::optional<std::string>& key) {
        head.lists({"USD"}, rates);
        Lines args{"publish", "--office", "A"};
        if (key) args.insert(args.end(), {"--sign-key", *key});
        return head.ctl(as("head", args));
    };
    const auto follow = [&] {
        return officeA.ctl(as("A", {"follow", "--once", "--office", "A", "--trust", trust}));
    };

    // The first signed document, 92.50/94.80, is applied and becomes the baseline for the
    // refusals.
    ASSERT_EQ(publishSigned({"92.50", "94.80"}, headKey).status, 0);
    const auto taken = follow();
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(officeA.board(1), "USD\t92.50 \t94.80 \n\t     \t     \n");

    const struct {
        const char* name;
        std::optional<std::string> key;
        const char* says;
    } refused[] = {
        {"signed by a key the office does not trust", otherKey, "которого нет среди доверенных"},
        {"not signed", std::nullopt, "Документ не подписан"},
    };
    // Each refused document must leave default.txt and board 1 at the baseline.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Publishing itself succeeds; refusal is only the office's decision.
        ASSERT_EQ(publishSigned({"11.00", "12.00"}, c.key).status, 0);
        const auto r = follow();
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        EXPECT_EQ(officeA.file("default.txt"), "92.50\r\n94.80\r\n");
        EXPECT_EQ(officeA.board(1), "USD\t92.50 \t94.80 \n\t     \t     \n");
    }

    // The second trusted key works as the first; the status names it, checked.
    ASSERT_EQ(publishSigned({"93.00", "95.00"}, nextKey).status, 0);
    const auto rolled = follow();
    EXPECT_EQ(rolled.status, 0) << rolled.err;
    EXPECT_EQ(officeA.file("default.txt"), "93.00\r\n95.00\r\n");
    const auto seen = head.ctl(as("head", {"offices", "--json"}));
    // The office's status reports the signature as checked.
    EXPECT_NE(seen.out.find(R"("verified":true)"), std::string::npos) << seen.out;
}

// What `publish --sign-key` put on the broker is checked by OpenSSL's own tool, and the
// same envelope with one rate changed after signing is refused by the office.
TEST_F(OfficeLink, ASignedDocumentVerifiesWithOpensslAndOneChangedAfterSigningIsRefused) {
    KeyPairs keys;
    const std::string headKey = keys.make("head");
    const std::string trust = keys.trustFile("trust.pem", keys.publicKey("head"));
    head.lists({"USD"}, {"92.50", "94.80"});
    // Signed with the only trusted key.
    ASSERT_EQ(head.ctl(as("head", {"publish", "--office", "A", "--sign-key", headKey})).status, 0);

    const std::string port = std::to_string(broker.port());
    // Reads one retained message, waiting at most 5 s, as the head login, from the root directory.
    const auto got = runProgram({kMosquittoSub, "-h", "127.0.0.1", "-p", port, "-u", "head", "-P", "head-secret",
                                 "-t", "pelunar/A/rates", "-C", "1", "-W", "5"},
                                "/", {});
    ASSERT_EQ(got.status, 0) << got.err;
    // Parsing without exceptions: invalid text gives a discarded value, and the object check then
    // fails.
    const auto envelope = nlohmann::json::parse(got.out, nullptr, false);
    ASSERT_TRUE(envelope.is_object()) << got.out;
    // The envelope holds the signed text and a base64 Ed25519 signature over it.
    const std::string text = envelope.value("signed", "");
    const auto signature = base64::decode(envelope.value("ed25519", ""));
    ASSERT_TRUE(signature.valid);
    test::TempFolder files;
    files.write("text", text);
    files.write("sig", signature.bytes);
    // `-rawin` makes pkeyutl verify the raw text, as Ed25519 signatures are computed over the
    // message itself.
    const auto verified = runProgram({kOpenssl, "pkeyutl", "-verify", "-rawin", "-pubin", "-inkey", trust, "-sigfile",
                                      files.file("sig"), "-in", files.file("text")},
                                     files.path(), {});
    EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
    EXPECT_NE(verified.out.find("Signature Verified Successfully"), std::string::npos) << verified.out;

    // One rate changed inside the signed text, put where the head office's would be.
    std::string altered = got.out;
    while (!altered.empty() && (altered.back() == '\n' || altered.back() == '\r')) altered.pop_back();
    // Trailing newlines from mosquitto_sub are stripped first. Then the first "94.80", which sits
    // inside the signed text, becomes "84.80" while the signature stays the same.
    const auto at = altered.find("94.80");
    ASSERT_NE(at, std::string::npos);
    altered.replace(at, 5, "84.80");
    // Republished retained at QoS 1, replacing the head office's message.
    const auto put = runProgram({kMosquittoPub, "-h", "127.0.0.1", "-p", port, "-u", "head", "-P", "head-secret", "-t",
                                 "pelunar/A/rates", "-r", "-q", "1", "-m", altered},
                                "/", {});
    ASSERT_EQ(put.status, 0) << put.err;
    const auto r = officeA.ctl(as("A", {"follow", "--once", "--office", "A", "--trust", trust}));
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("не сходится"), std::string::npos) << r.err;
    // This office never followed before, so default.txt still holds the constructor's list.
    EXPECT_EQ(officeA.file("default.txt"), "1\r\n2\r\n");
    EXPECT_EQ(officeA.simLog().find("write"), std::string::npos) << officeA.simLog();
}

// ---------------------------------------------------------------- addressed, fresh, ordered

// The message the broker keeps on `topic`, as the head office's login reads it.
std::string retainedAt(const Broker& broker, const std::string& topic) {
    // Returns an empty string if no message arrives within 5 s.
    const auto got = runProgram({kMosquittoSub, "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-u", "head",
                                 "-P", "head-secret", "-t", topic, "-C", "1", "-W", "5"},
                                "/", {});
    // mosquitto_sub ends each message with a newline; it is stripped here.
    std::string text = got.out;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Puts `payload` (or the bytes of `file`) on `topic`, retained, as `user`.
Finished putRetained(const Broker& broker, const std::string& user, const std::string& topic,
                     const std::string& payload, bool fromFile = false) {
    // With `fromFile`, `payload` is a path read with -f. A 3 MB single argument would exceed
    // Linux's per-argument limit.
    return runProgram({kMosquittoPub, "-h", "127.0.0.1", "-p", std::to_string(broker.port()), "-u", user, "-P",
                       user + "-secret", "-t", topic, "-r", "-q", "1", fromFile ? "-f" : "-m", payload},
                      "/", {});
}

std::int64_t clockNow() {
    using namespace std::chrono;
    // Wall-clock milliseconds since the epoch, the scale `instantOf` and `timestampText` are
    // compared on here.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The rates document inside what the broker keeps, signed or not.
nlohmann::json documentAt(const Broker& broker, const std::string& topic) {
    // For a signed envelope, the signed text is parsed again to reach the document. An unsigned
    // message is the document itself.
    auto message = nlohmann::json::parse(retainedAt(broker, topic), nullptr, false);
    if (message.is_object() && message.contains("signed"))
        message = nlohmann::json::parse(message.value("signed", ""), nullptr, false);
    return message;
}

TEST_F(OfficeLink, EachOfficeGetsADocumentNamingItValidForTheHoursAsked) {
    head.lists({"USD"}, {"92.50", "94.80"});
    // One publish, two offices, each document valid for 5 hours.
    const auto sent = head.ctl(as("head", {"publish", "--office", "A", "--office", "B", "--valid-for", "5"}));
    ASSERT_EQ(sent.status, 0) << sent.err;
    for (const char* office : {"A", "B"}) {
        const auto document = documentAt(broker, std::string("pelunar/") + office + "/rates");
        ASSERT_TRUE(document.is_object()) << office;
        EXPECT_EQ(document.value("office", ""), office);
        const auto issued = instantOf(document.value("issued", ""));
        const auto expires = instantOf(document.value("expires", ""));
        ASSERT_TRUE(issued && expires) << document;
        // 5 hours is 5 × 3,600,000 = 18,000,000 ms between issued and expires.
        EXPECT_EQ(*expires - *issued, 5 * 3'600'000) << document;
    }

    const struct {
        const char* hours;
    } wrong[] = {{"0"}, {"8761"}, {"72.5"}, {"a day"}};
    // Each of these values must be refused with status 2 and an error naming the option.
    for (const auto& w : wrong) {
        const auto r = head.ctl(as("head", {"publish", "--office", "A", "--valid-for", w.hours}));
        EXPECT_EQ(r.status, 2) << w.hours << ": " << r.err;
        EXPECT_NE(r.err.find("--valid-for"), std::string::npos) << r.err;
    }
}

TEST_F(OfficeLink, ADocumentSignedForOneOfficeIsRefusedOnAnotherOfficesTopic) {
    KeyPairs keys;
    const std::string headKey = keys.make("head");
    const std::string trust = keys.trustFile("trust.pem", keys.publicKey("head"));
    head.lists({"Евро"}, {"99.10", "99.90"});
    ASSERT_EQ(head.ctl(as("head", {"publish", "--office", "A", "--sign-key", headKey})).status, 0);
    // Whoever may write B's topic (the head office's login, a broker broken into)
    // copies A's signed document there.
    ASSERT_EQ(putRetained(broker, "head", "pelunar/B/rates", retainedAt(broker, "pelunar/A/rates")).status, 0);

    const auto r = officeB.ctl(as("B", {"follow", "--once", "--office", "B", "--trust", trust}));
    EXPECT_EQ(r.status, 2) << r.err;
    // B refuses because the document was issued for another office, and none of B's files or
    // boards change.
    EXPECT_NE(r.err.find("Документ выпущен для офиса A, а не для этого (B)"), std::string::npos) << r.err;
    EXPECT_EQ(officeB.file("valuts.txt"), cp1251::fromUtf8("Доллар\r\n"));
    EXPECT_EQ(officeB.simLog().find("write"), std::string::npos) << officeB.simLog();
    // A takes its own.
    const auto a = officeA.ctl(as("A", {"follow", "--once", "--office", "A", "--trust", trust}));
    EXPECT_EQ(a.status, 0) << a.err;
}

TEST_F(OfficeLink, APublishAfterAFastClockIsIssuedLaterThanWhatTheOfficeApplied) {
    // The head office's clock ran 4 minutes fast when it published; the office took
    // the document, within its 5 minutes of skew.
    const std::int64_t fast = clockNow() + 4 * 60'000;
    const std::string fastIssued = timestampText(fast, 180);
    // A hand-made unsigned document on A's topic, issued at the fast time and expiring one hour
    // later.
    const std::string early = R"({"office": "A", "issued": ")" + fastIssued + R"(", "expires": ")" +
                              timestampText(fast + 3'600'000, 180) + R"(", "rates": [["USD", "90.00", "91.00"]]})";
    ASSERT_EQ(putRetained(broker, "head", "pelunar/A/rates", early).status, 0);
    ASSERT_EQ(followOnce(officeA, "A").status, 0);

    // The clock is right again; the next rates must still reach the boards.
    const auto sent = publish("A", {"USD"}, {"92.50", "94.80"});
    ASSERT_EQ(sent.status, 0) << sent.err;
    EXPECT_NE(sent.err.find("часы этого компьютера отстают от документа, применённого офисом A (выпущен " + fastIssued),
              std::string::npos)
        << sent.err;
    // The new document is issued 1 ms after the one A applied, so A sees it as newer.
    EXPECT_EQ(instantOf(documentAt(broker, "pelunar/A/rates").value("issued", "")), fast + 1);
    const auto taken = followOnce(officeA, "A");
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(officeA.board(1), "USD\t92.50 \t94.80 \n\t     \t     \n");

    // A status telling of a document from further ahead than any office takes was
    // planted: it is named, and not followed.
    const std::int64_t planted = clockNow() + 60 * 60'000;
    ASSERT_EQ(putRetained(broker, "B", "pelunar/B/status",
                          R"({"issued": ")" + timestampText(planted, 0) + R"(", "result": "applied", "boards": []})")
                  .status,
              0);
    // Taken before publishing: the new issue time must come from the current clock, not from the
    // planted status.
    const auto before = clockNow();
    const auto toB = publish("B", {"USD"}, {"93.00", "95.00"});
    ASSERT_EQ(toB.status, 0) << toB.err;
    EXPECT_NE(toB.err.find("статус офиса B говорит о документе, выпущенном " + timestampText(planted, 0)),
              std::string::npos)
        << toB.err;
    const auto issued = instantOf(documentAt(broker, "pelunar/B/rates").value("issued", ""));
    ASSERT_TRUE(issued);
    // Allows one second of slack below `before`, and must stay earlier than the planted time.
    EXPECT_GE(*issued, before - 1000);
    EXPECT_LT(*issued, planted);
}

TEST_F(OfficeLink, AMessageTooBigForADocumentNeverReachesTheFollower) {
    auto follower = officeA.start(as("A", {"follow", "--office", "A"}));
    // Waits for the follower's retained online flag, so it is subscribed before the large message
    // goes out.
    ASSERT_TRUE(waitFor([&] { return retainedAt(broker, "pelunar/A/online") == "1"; }));
    // 3 MB on the office's topic: more than any document, signed or not.
    test::TempFolder big;
    // About 3 MiB (3 << 20 = 3,145,728 padding bytes).
    big.write("big", R"({"issued": "2026-12-16T09:00:00+03:00", "pad": ")" + std::string(3 << 20, 'x') + R"("})");
    ASSERT_EQ(putRetained(broker, "head", "pelunar/A/rates", big.file("big"), true).status, 0);
    ASSERT_EQ(publish("A", {"USD"}, {"92.50", "94.80"}).status, 0);
    // The regular document still arrives after the oversized one and is applied to both boards.
    ASSERT_TRUE(waitFor([&] { return officeA.documentsJournalled() == 2; })) << officeA.file("journal.csv");

    follower->signal(SIGTERM);
    const auto ended = follower->finish(std::chrono::seconds(20));
    EXPECT_EQ(ended.status, 0) << ended.err;
    // The broker kept it from the follower: it was never read, let alone refused.
    EXPECT_EQ(ended.err.find("больше 2 МиБ"), std::string::npos) << ended.err;
    EXPECT_EQ(ended.err.find("refused"), std::string::npos) << ended.err;
}

TEST(FollowAnOldBroker, ABrokerOfMqtt311AloneIsFollowedAndSaidToKeepMessagesSmallItself) {
    // The broker holds one document for office A and speaks only MQTT 3.1.1.
    OldBroker broker(R"({"office": "A", "issued": "2026-12-16T09:00:00+03:00", "rates": [["USD", "92.50", "94.80"]]})");
    Office office{"A"};
    // No login and plain mqtt.
    const auto r = office.ctl({"follow", "--once", "--office", "A", "--broker", broker.url()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the broker does not speak MQTT 5; connecting with MQTT 3.1.1"), std::string::npos) << r.err;
    EXPECT_EQ(office.file("default.txt"), "92.50\r\n94.80\r\n");
    // The CONNECT protocol levels tried, in order: 5 first, then 4, which is MQTT 3.1.1.
    EXPECT_EQ(broker.levels(), (std::vector<int>{5, 4}));
}

TEST_F(OfficeLink, OfTheMessagesThatCameMeanwhileTheFollowersTransportKeepsTheNewestAlone) {
    // Drives the transport directly as two clients, both on the head login.
    ConnectionOptions options;
    options.broker = *parseBrokerUrl(broker.url()).value;
    options.user = "head";
    options.password = "head-secret";
    MqttSession session;
    session.subscribe = "pelunar/A/rates";
    // 1 MiB (1,048,576 bytes) is the largest packet the follower accepts.
    session.maximumPacketBytes = 1 << 20;
    // Kept alive for the whole test, alongside the transports.
    const MqttLibrary library;
    MqttTransport follower(options, session);
    MqttTransport head(options, MqttSession{});
    std::string reason;
    // Each client is serviced in 20 ms slices until it reports Up and online.
    for (MqttTransport* t : {&follower, &head}) {
        ASSERT_TRUE(t->connect(reason)) << reason;
        ASSERT_TRUE(waitFor([&] { return t->service(std::chrono::milliseconds(20), reason) == ConnectionState::Up && t->online(); }))
            << reason;
    }
    // Subscribed once the broker hands over what it keeps there.
    ASSERT_EQ(putRetained(broker, "head", "pelunar/A/rates", "0").status, 0);
    ASSERT_TRUE(waitFor([&] {
        follower.service(std::chrono::milliseconds(20), reason);
        return follower.nextMessage() == std::optional<std::string>("0");
    }));

    // Five while the follower writes boards and takes no message.
    std::vector<TopicMessage> five;
    for (const char* payload : {"1", "2", "3", "4", "5"}) five.push_back({"pelunar/A/rates", payload});
    // All five must be acknowledged within 10 s, so the broker has passed them on before the
    // follower is read.
    const auto acked = head.publishAll(five, std::chrono::seconds(10), reason);
    ASSERT_EQ(acked, std::vector<bool>(5, true)) << reason;
    // For one second the follower is serviced but no message is taken, so all five arrive while it
    // is busy.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) follower.service(std::chrono::milliseconds(20), reason);

    // Only the newest, "5", is left queued; the four older ones were replaced on arrival.
    EXPECT_EQ(follower.nextMessage(), std::optional<std::string>("5"));
    EXPECT_EQ(follower.nextMessage(), std::nullopt);
    // Both clients disconnect before the broker fixture is torn down.
    head.disconnect();
    follower.disconnect();
}

} // namespace
} // namespace pelunar::e2e
