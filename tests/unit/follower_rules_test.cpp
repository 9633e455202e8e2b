// What the follower lets onto the boards, and what it keeps telling: only documents for
// its own office that have not expired; a record of what was applied that fails
// closed; a document owed to boards kept, and one the office's files could not take
// tried again; a refusal told beside the document the boards still show; the status
// out as soon as the boards are done.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <thread>

#include "follower_rig.h"

namespace pelunar::test {
namespace {

using nlohmann::json;

// Fixture over FollowerRig adding three helpers: reading back the last status the fake broker
// received, putting a second board on its own port, and searching a status's problems for a piece
// of text.
struct FollowerRules : FollowerRig {
    // Parses the newest status sent. With no status yet it gives a null json. The third argument,
    // false, turns parse exceptions off, so bad text yields a discarded value instead of throwing
    // inside a test.
    json lastStatus() const {
        const auto statuses = transport.statuses();
        if (statuses.empty()) return json();
        return json::parse(statuses.back(), nullptr, false);
    }
    // Board 2 on a line of its own.
    void addSecondBoard() {
        // Board index 1 on its own fake port as board 2. Its frames go out with 0x02 after 0x10,
        // as the owed-document test expects on /dev/fake-B.
        storeBoardSettings(office.store, 1, "/dev/fake-B", 2, 1, 6);
        // The board list names both boards on CRLF lines; without it the follower would not drive
        // the second one.
        folder.write("usetablo.txt", "1\r\n2\r\n");
    }
    // True when any string entry of the status's "problems" contains part. A missing array counts
    // as empty, and non-string entries are skipped.
    bool problemsHold(const json& status, const std::string& part) const {
        for (const auto& p : status.value("problems", json::array()))
            if (p.is_string() && p.get<std::string>().find(part) != std::string::npos) return true;
        return false;
    }
};

// ---------------------------------------------------------------- addressed and fresh

TEST_F(FollowerRules, ADocumentForAnotherOfficeOrPastItsEndChangesNoFileAndNoBoard) {
    // Each case pairs a payload with a piece of the reason its refusal must carry. The last case
    // has no office: doc() gives a bare document, and an "expires" field is inserted right after
    // its opening brace. So expiry is checked even when the office check has nothing to look at.
    const struct {
        const char* name;
        std::string payload;
        const char* reason;
    } cases[] = {
        {"for another office", addressed("2026-12-16T09:00:00+03:00", "odesa-2"),
         "Документ выпущен для офиса odesa-2, а не для этого (kyiv-1)"},
        {"for another office, no end", addressed("2026-12-16T09:00:00+03:00", "odesa-2", ""), "для офиса odesa-2"},
        {"past its end", addressed("2026-12-13T09:00:00+03:00", "kyiv-1", "2026-12-16T09:00:00+03:00"),
         "Срок действия документа истёк 2026-12-16T09:00:00+03:00"},
        {"past its end, for no office", doc("2026-12-13T09:00:00+03:00").insert(1, R"("expires": "2026-12-14T09:00:00Z", )"),
         "истёк"},
    };
    // With once set, each run() handles the one queued round and returns that document's end, so
    // every loop pass is a separate follower run.
    settings.once = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Dropping what was published before makes lastStatus read only this case's status.
        transport.published.clear();
        transport.rounds.push_back({ConnectionState::Up, {c.payload}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        expectNothingTaken();
        const json status = lastStatus();
        EXPECT_EQ(status.value("result", ""), "refused") << status;
        // Matched as a substring. The second case passes an empty end and still gets the office
        // reason, so the office check does not depend on an end being present.
        EXPECT_NE(status["refused"].value("reason", "").find(c.reason), std::string::npos) << status;
    }
}

// Unsigned and with no trust file, a document without an office is still applied; the missing
// address shows up as the status's only problem.
TEST_F(FollowerRules, ADocumentNamingNoOfficeIsTakenAndItsStatusSaysWhatItLacks) {
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    // Board 1 has six positions and the decimal point shares a digit's position, so "92.50" fills
    // five and two blanks follow each rate.
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    const json status = lastStatus();
    EXPECT_EQ(status.value("result", ""), "applied") << status;
    EXPECT_EQ(status["problems"], json::array({"документ без адреса офиса"})) << status;
}

// ---------------------------------------------------------------- what the status keeps

TEST_F(FollowerRules, ARefusalIsToldBesideTheDocumentTheBoardsStillShow) {
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    ASSERT_EQ(run(), FollowEnd::Applied);
    const json applied = lastStatus();
    // The status keeps the applied document's end; it becomes the baseline every refusal below is
    // compared against.
    EXPECT_EQ(applied.value("expires", ""), "2026-12-19T09:00:00+03:00") << applied;
    // Cleared so that written() below shows only what these refusals would send to board 1.
    office.lines["/dev/fake-A"].written.clear();

    // Each run is a follower started anew: what the boards show is known from the
    // office folder, not from memory.
    const struct {
        const char* name;
        std::string payload;
        const char* refusedIssued;
        const char* reason;
    } refusals[] = {
        {"expired although newer",
         addressed("2026-12-16T10:00:00+03:00", "kyiv-1", "2026-12-16T12:00:00+03:00", "93.00", "95.00"),
         "2026-12-16T10:00:00+03:00", "истёк"},
        {"no document at all", "not json", "", "не является объектом JSON"},
        {"refused by the checks", addressed("2026-12-16T10:30:00+03:00", "kyiv-1", "2026-12-19T09:00:00+03:00", "95.00", "94.80"),
         "2026-12-16T10:30:00+03:00", "ниже покупки"},
    };
    // The three refusals cover a parsed but expired document, a payload that is not JSON at all,
    // and a document whose sell rate is below its buy rate.
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        transport.rounds.push_back({ConnectionState::Up, {c.payload}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        EXPECT_TRUE(written().empty());
        json status = lastStatus();
        const json refused = status["refused"];
        // "?" as the default makes a missing key fail. The not-JSON case must carry an empty
        // "issued", not omit it.
        EXPECT_EQ(refused.value("issued", "?"), c.refusedIssued) << status;
        // The same refusal time is expected in every pass, so the follower's clock does not move
        // between these runs.
        EXPECT_EQ(refused.value("time", ""), "2026-12-16T09:00:05+03:00") << status;
        EXPECT_NE(refused.value("reason", "").find(c.reason), std::string::npos) << status;
        // The rest is the applied document's status, as it was sent.
        status.erase("refused");
        // With "refused" removed, the status must equal the applied one key for key: issued, end,
        // result and boards all come back from the office folder unchanged.
        EXPECT_EQ(status, applied);
    }

    // A document applied after them: the status tells it alone.
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T11:00:00+03:00")}, {}});
    EXPECT_EQ(run(), FollowEnd::Applied);
    const json status = lastStatus();
    EXPECT_EQ(status.value("issued", ""), "2026-12-16T11:00:00+03:00");
    // Once a newer document is applied, the old refusal is not carried along.
    EXPECT_FALSE(status.contains("refused")) << status;
}

// With no applied document on record, the top-level "issued" and the refusal's "issued" must both
// be present and empty; the "?" defaults would show them missing.
TEST_F(FollowerRules, AnOfficeThatNeverAppliedADocumentSaysSoBesideItsRefusal) {
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {"not json"}, {}});
    EXPECT_EQ(run(), FollowEnd::Refused);
    const json status = lastStatus();
    EXPECT_EQ(status.value("result", ""), "refused") << status;
    EXPECT_EQ(status.value("issued", "?"), "") << status;
    EXPECT_EQ(status["refused"].value("issued", "?"), "") << status;
}

// A record alone, with no saved status, must be enough to rebuild what the boards show.
TEST_F(FollowerRules, AnOfficeWhoseFollowerKeptOnlyItsRecordTellsWhatTheRecordSaysBesideARefusal) {
    // As followers before this one left the office folder: the record, no status.
    const struct {
        const char* record;
        const char* result;
        json boards;
    } records[] = {
        {"2026-12-16T09:00:00+03:00\n", "applied", json::array()},
        {"2026-12-16T09:00:00+03:00\npending 2\ntook 1\n", "partial",
         json::array({{{"board", 1}, {"label", "1"}, {"result", "выполнено"}},
                      {{"board", 2}, {"label", "2"}, {"result", "ошибка связи"}}})},
    };
    settings.once = true;
    for (const auto& r : records) {
        SCOPED_TRACE(r.result);
        // The record's first line is the applied issue time. The "pending 2" / "took 1" lines turn
        // the result into "partial", with board 1 done and board 2 failed on its link.
        folder.write(".pelunar-applied", r.record);
        transport.rounds.push_back({ConnectionState::Up, {"not json"}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        const json status = lastStatus();
        EXPECT_EQ(status.value("issued", ""), "2026-12-16T09:00:00+03:00") << status;
        EXPECT_EQ(status.value("result", ""), r.result) << status;
        // A record without pending lines gives an empty boards array, not a missing one.
        EXPECT_EQ(status["boards"], r.boards) << status;
        EXPECT_TRUE(status.contains("refused")) << status;
    }
}

// ---------------------------------------------------------------- the record fails closed

TEST_F(FollowerRules, ARecordThatCannotBeReadLetsOnlyDocumentsWithAnEndToComeThrough) {
    // Four ways the record can be unusable: empty, garbage before a valid-looking line, a time cut
    // short, and a directory where the file should be.
    const struct {
        const char* name;
        const char* bytes; // nullptr: a folder in its place
    } records[] = {{"empty", ""}, {"overwritten", "\x01\x7f not a time\npending 1\n"}, {"cut", "2026-12-16T0"},
                   {"a folder", nullptr}};
    settings.once = true;
    for (const auto& r : records) {
        SCOPED_TRACE(r.name);
        // remove_all clears either a file or a directory left by the previous pass.
        std::filesystem::remove_all(folder.file(".pelunar-applied"));
        if (r.bytes) {
            folder.write(".pelunar-applied", r.bytes);
        } else {
            std::filesystem::create_directory(folder.file(".pelunar-applied"));
        }
        office.lines["/dev/fake-A"].written.clear();

        // Older than what the boards show, or not: nothing can tell.
        transport.rounds.push_back({ConnectionState::Up, {doc("2026-12-16T10:00:00+03:00")}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        EXPECT_TRUE(written().empty());
        EXPECT_NE(lastStatus()["refused"].value("reason", "").find("Запись о применённом документе не читается"),
                  std::string::npos)
            << lastStatus();
        // The report must name the record's file, so the office can find what is damaged.
        EXPECT_TRUE(report.saidSomething(".pelunar-applied")) << r.name;

        // The same issue time, addressed and with an end, is let through despite the unreadable
        // record.
        transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T10:00:00+03:00")}, {}});
        EXPECT_EQ(run(), FollowEnd::Applied);
        EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
        // The unreadable record is still listed as a problem after applying.
        EXPECT_TRUE(problemsHold(lastStatus(), ".pelunar-applied")) << lastStatus();
    }
}

// A directory stands where the kept document is written, so saving the record fails after the
// boards already took the rates.
TEST_F(FollowerRules, ARecordThatCannotBeWrittenIsToldInTheStatusOfTheRatesTheBoardsTook) {
    // A folder where the kept document goes: the record cannot be replaced with it.
    std::filesystem::create_directory(folder.file(".pelunar-document.json"));
    settings.once = true;
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    const json status = lastStatus();
    EXPECT_EQ(status.value("result", ""), "applied") << status;
    // Defaulting to true makes a missing "recorded" key fail; it must be present and false.
    EXPECT_EQ(status.value("recorded", true), false) << status;
    EXPECT_TRUE(problemsHold(status, "Не удалось записать файл .pelunar-document.json: табло получили курсы")) << status;
    // The report warns that an older document may come back, since the record did not move
    // forward.
    EXPECT_TRUE(report.saidSomething("более старый документ может вернуться"));
}

// ---------------------------------------------------------------- what is owed is kept

TEST_F(FollowerRules, BoardsOwingADocumentWhoseKeptCopyWasDamagedTakeTheBrokersCopy) {
    // First run: board 2's port will not open, so board 1 takes the document and the record keeps
    // board 2 as owed.
    addSecondBoard();
    office.lines["/dev/fake-B"].opens = false;
    settings.once = true;
    const std::string document = addressed("2026-12-16T09:00:00+03:00");
    transport.rounds.push_back({ConnectionState::Up, {document}, {}});
    ASSERT_EQ(run(), FollowEnd::BoardFailed);
    ASSERT_EQ(folder.read(".pelunar-applied"), "2026-12-16T09:00:00+03:00\npending 2\ntook 1\n");
    // The kept copy is cut mid-string, so the retry cannot come from it.
    folder.write(".pelunar-document.json", "{\"issued\": \"2026-12-16T09:");

    // Started again with the board back; the broker hands the same document over.
    office.lines["/dev/fake-B"].opens = true;
    // The follower now runs until its first status or ten minutes of its own time.
    settings.once = false;
    transport.published.clear();
    transport.rounds.push_back({ConnectionState::Up, {document}, {}});
    transport.onService = [this] {
        if (!transport.statuses().empty() || elapsed > std::chrono::minutes(10)) stop = true;
    };
    EXPECT_EQ(run(), FollowEnd::Stopped);
    // Board 2 gets the rates from the broker's copy.
    EXPECT_EQ(office.lines["/dev/fake-B"].written, frame({0x10, 0x02}, "92.50  94.80  "));
    EXPECT_EQ(office.lines["/dev/fake-A"].openings, 1);
    EXPECT_EQ(lastStatus().value("result", ""), "applied") << lastStatus();
    // After the owed board is done, the record drops its pending lines.
    EXPECT_EQ(folder.read(".pelunar-applied"), "2026-12-16T09:00:00+03:00\n");
    // The damaged kept copy is replaced by the broker's document, byte for byte.
    EXPECT_EQ(folder.read(".pelunar-document.json"), document);
}

TEST_F(FollowerRules, ADocumentTheOfficeFilesCouldNotTakeIsTriedAgainWithTheBoardsWaits) {
    // No room for default.txt: a folder stands where it should be written.
    std::filesystem::remove(folder.file("default.txt"));
    // A directory in place of default.txt makes writing the office's files fail.
    std::filesystem::create_directory(folder.file("default.txt"));
    transport.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});
    // After two refusals the room is there again.
    transport.onService = [this] {
        const auto statuses = transport.statuses();
        // After exactly two refusal statuses the directory is replaced by a file again. The
        // is_directory check keeps this from running a second time.
        if (statuses.size() == 2 && std::filesystem::is_directory(folder.file("default.txt"))) {
            std::filesystem::remove(folder.file("default.txt"));
            folder.write("default.txt", w("1\r\n2\r\n"));
        }
        // Stops on the first applied status, with a thirty-minute cap on the follower's time so a
        // regression cannot hang the test.
        if ((!statuses.empty() && json::parse(statuses.back()).value("result", "") == "applied") ||
            elapsed > std::chrono::minutes(30))
            stop = true;
    };

    EXPECT_EQ(run(), FollowEnd::Stopped);
    // The waits double, 5 s and then 10 s. No 20 s wait is reported, because the third try
    // succeeds.
    for (const char* wait : {"in 5 s", "in 10 s"})
        EXPECT_TRUE(report.saidSomething("the rates issued 2026-12-16T09:00:00+03:00 could not be written to the "
                                         "office's files: trying again " +
                                         std::string(wait)))
            << wait;
    EXPECT_FALSE(report.saidSomething("trying again in 20 s"));
    const auto statuses = transport.statuses();
    // Two refusals and one applied status, in that order.
    ASSERT_EQ(statuses.size(), 3u);
    EXPECT_NE(json::parse(statuses[0])["refused"].value("reason", "").find("Не удалось записать файл default.txt"),
              std::string::npos)
        << statuses[0];
    EXPECT_EQ(json::parse(statuses[2]).value("result", ""), "applied") << statuses[2];
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    // default.txt ends holding the two rates on CRLF lines.
    EXPECT_EQ(folder.read("default.txt"), "92.50\r\n94.80\r\n");
}

// ---------------------------------------------------------------- the status when the boards are done

// A broker as a socket is: a wait on it lasts its whole time unless the broker sends
// something; the follower's own work ending does not cut it short.
class SocketLikeTransport : public FakeTransport {
public:
    // Reports whether board 1 has received its frame.
    std::function<bool()> boardsDone;
    // Non-zero while boards are being written. It points at the test's counter and must be set
    // before service runs.
    std::atomic<int>* live = nullptr; // boards being written
    // Set when a full wait went by after the boards finished but before any status was sent.
    bool waitedPastTheBoards = false;

    // Delegates to the fake, then, while boards are live, sleeps the whole requested wait as a
    // socket would. If the boards were done by then and still no status was out, the follower sat
    // on the broker past the boards.
    ConnectionState service(std::chrono::milliseconds wait, std::string& reason) override {
        const ConnectionState state = FakeTransport::service(wait, reason);
        if (wait > std::chrono::milliseconds(0) && *live > 0) {
            std::this_thread::sleep_for(wait);
            if (boardsDone() && statuses().empty()) waitedPastTheBoards = true;
        }
        return state;
    }
};

TEST_F(FollowerRules, TheStatusGoesOutAsSoonAsTheBoardsAreDone) {
    SocketLikeTransport socket;
    socket.clock = &elapsed;
    std::atomic<int> live{0};
    where.holdStops = [&live] { return std::make_unique<LiveHold>(live); };
    HeldUntilServiced boardStatus;
    where.status = &boardStatus;
    socket.live = &live;
    // Locks the office mutex because the boards are written on a thread of their own.
    socket.boardsDone = [this] {
        const std::lock_guard lock(office.mutex);
        return !office.lines["/dev/fake-A"].written.empty();
    };
    // A service call made while boards are live marks the board status as serviced.
    socket.onService = [&] {
        if (live > 0) boardStatus.servicedNow();
    };
    settings.once = true;
    socket.rounds.push_back({ConnectionState::Up, {addressed("2026-12-16T09:00:00+03:00")}, {}});

    // Calls followHeadOffice directly so the socket-like transport is the one serviced.
    EXPECT_EQ(followHeadOffice(socket, settings, where, journal, report), FollowEnd::Applied);
    EXPECT_TRUE(boardStatus.serviced);
    // The status must not wait out a broker wait once the boards are done.
    EXPECT_FALSE(socket.waitedPastTheBoards);
    EXPECT_EQ(socket.statuses().size(), 1u);
}

} // namespace
} // namespace pelunar::test
