// The engine and the record against a fake broker: what is sent and when, what the
// offices' statuses leave in the record, and what is sent again.
#include <set>

#include "hq/alerts.h"
#include "hq/office_rows.h"
#include "hq/publications.h"
#include "hq/status_log.h"
#include "chain_rig.h"
#include "platform/error.h"

namespace pelunar::hq::test {
namespace {

using nlohmann::json;

// Registers three offices in two groups, kyiv-1 and kyiv-2 in "north" and lviv-1 in "west", so
// tests can tell what went to whom.
struct Chain : ChainRig {
    Chain() {
        registerOffice("kyiv-1", {"north"});
        registerOffice("kyiv-2", {"north"});
        registerOffice("lviv-1", {"west"});
        round(); // connected
    }
};

TEST_F(Chain, EachOfficeGetsADocumentNamingItSignedByTheHeadOffice) {
    // The trust list holds only the public half of the rig's key, so a document verifies only if
    // this head office signed it.
    const auto trust = trustListFromPem(pelunar::test::publicPem(keyPair.get()), "test");
    ASSERT_TRUE(trust.keys);
    publish({"kyiv-1", "lviv-1"});
    // publish only records the publication; sending waits for the engine's next round.
    EXPECT_TRUE(chain.published.empty()) << "nothing goes out before the engine's round";
    round();
    ASSERT_EQ(chain.published.size(), 2u);
    for (const std::string office : {"kyiv-1", "lviv-1"}) {
        const auto sent = chain.sentTo(office);
        ASSERT_EQ(sent.size(), 1u) << office;
        const Unwrapping checked = unwrapDocument(sent[0], *trust.keys);
        ASSERT_EQ(checked.signature, Signature::Verified) << office;
        const json document = json::parse(checked.document);
        EXPECT_EQ(document["office"], office);
        EXPECT_EQ(document["rates"], json::parse(R"([["USD","92.50","94.80"]])"));
        // The rig's publish defaults to 72 hours: 72 × 3,600,000 = 259,200,000 ms from issue to
        // expiry.
        EXPECT_EQ(*parseTime(document["expires"].get<std::string>()) - *parseTime(document["issued"].get<std::string>()),
                  72 * 3'600'000);
        EXPECT_FALSE(document.contains("effective"));
    }
    EXPECT_TRUE(chain.sentTo("kyiv-2").empty());
    round();
    // A second round sends nothing more, because the publication is already marked as sent.
    EXPECT_EQ(chain.published.size(), 2u) << "sent once";
}

TEST_F(Chain, WhatTheRecordCannotHoldIsNeverSent) {
    refuseWrites(db);
    // With writes refused, publish throws, and ten seconds of rounds must still find nothing to
    // send.
    EXPECT_THROW(publish({"kyiv-1", "kyiv-2"}), Error);
    pass(10'000);
    EXPECT_TRUE(chain.published.empty());
}

TEST_F(Chain, WhatOfficesSayWhileTheRecordTakesNoWriteIsRecordedOnceItDoes) {
    refuseWrites(db);
    says("kyiv-1", "online", "0");
    says("kyiv-1", "online", "1");
    says("kyiv-2", "online", "1");
    // Three rounds run while writes are refused, so the statuses cannot be stored yet.
    pass(3'000);
    EXPECT_FALSE(StatusLog(db).state("kyiv-1"));
    {
        const std::lock_guard lock(db.mutex());
        db.execute("PRAGMA query_only = OFF");
    }
    // One more round stores what the offices said. kyiv-1 ends online because its "1" came after
    // its "0".
    pass(1'000);
    ASSERT_TRUE(StatusLog(db).state("kyiv-1"));
    EXPECT_EQ(StatusLog(db).state("kyiv-1")->online, true);
    EXPECT_EQ(StatusLog(db).state("kyiv-2")->online, true);
    // Counts the log lines that start with the message. Three refused rounds must have logged it
    // only once.
    const auto said = std::count_if(logged.begin(), logged.end(),
                                    [](const std::string& l) { return l.find("the record cannot be written") == 0; });
    EXPECT_EQ(said, 1) << "said once, not every round";
}

TEST_F(Chain, APublicationRecordedButNotSentGoesOutWhenTheServiceStartsAgain) {
    publish({"kyiv-1"});
    // The service ends (killed) before its engine had a round.
    startEngine();
    round();
    round();
    ASSERT_EQ(chain.sentTo("kyiv-1").size(), 1u);
    // unsent() is empty, so the sent mark was written, and another restart would not send the
    // document again.
    EXPECT_FALSE(Publications(db).unsent().size()) << "and is recorded as sent";
}

TEST_F(Chain, NothingGoesOutWhileTheBrokerIsAwayAndAllOfItWhenItIsBack) {
    // The fixture's connected state is lost in the next round, and new connection attempts are
    // refused until reachable is set again.
    chain.rounds.push_back(ConnectionState::Lost);
    chain.reachable = false;
    round();
    publish({"kyiv-1", "kyiv-2"});
    pass(3'000);
    EXPECT_TRUE(chain.published.empty());
    chain.reachable = true;
    // Thirty seconds of one-second rounds gives the engine time to reconnect and send both
    // documents.
    pass(30'000);
    EXPECT_FALSE(chain.sentTo("kyiv-1").empty());
    EXPECT_FALSE(chain.sentTo("kyiv-2").empty());
}

TEST_F(Chain, StatusesAndTheirChangesAreKeptOnceEach) {
    publish({"kyiv-1"});
    round();
    const std::string issued = issuedTo("kyiv-1");
    says("kyiv-1", "online", "1");
    applied("kyiv-1", issued, "partial");
    round();
    // A reconnection hands the same retained messages over again: no change.
    says("kyiv-1", "online", "1");
    applied("kyiv-1", issued, "partial");
    round();
    applied("kyiv-1", issued, "applied");
    says("kyiv-1", "online", "0");
    round();
    const auto history = StatusLog(db).history("kyiv-1", 0, 100);
    // Four changes are kept, in the order they came: online, partial, applied, offline.
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0].kind, ChangeKind::Online);
    EXPECT_EQ(history[1].status->result, "partial");
    EXPECT_EQ(history[2].status->result, "applied");
    EXPECT_EQ(history[3].kind, ChangeKind::Offline);
}

TEST_F(Chain, EachOfficesOutcomeFollowsItsStatus) {
    const auto id = publish({"kyiv-1", "kyiv-2", "lviv-1"});
    round();
    applied("kyiv-1", issuedTo("kyiv-1"));
    applied("kyiv-2", issuedTo("kyiv-2"), "failed");
    // lviv-1's status reports an older document applied, plus a refusal naming the current
    // document. The refusal decides this publication's outcome for lviv-1.
    says("lviv-1", "status",
         json{{"issued", "2026-12-15T09:00:00.000+03:00"},
              {"applied", "2026-12-15T09:00:01+03:00"},
              {"result", "applied"},
              {"boards", json::array()},
              {"refused", {{"issued", issuedTo("lviv-1")}, {"time", "2026-12-16T12:00:06+03:00"}, {"reason", "Документ для другого офиса"}}}}
             .dump());
    round();
    const auto view = Publications(db).find(id);
    ASSERT_TRUE(view);
    std::map<std::string, std::pair<std::string, std::string>> outcomes;
    // Maps each office to its result and reason, with an empty string where no reason was given.
    for (const auto& o : view->offices) outcomes[o.office] = {o.result, o.reason.value_or("")};
    EXPECT_EQ(outcomes["kyiv-1"].first, "applied");
    EXPECT_EQ(outcomes["kyiv-2"].first, "failed");
    EXPECT_EQ(outcomes["lviv-1"], std::pair(std::string("refused"), std::string("Документ для другого офиса")));
    EXPECT_EQ(view->counts.at("applied"), 1);
}

TEST_F(Chain, AnOfficeBehindIsSentItsDocumentAgainWaitingLongerEachTimeUpToHalfAMinute) {
    publish({"kyiv-1"});
    round();
    // The first send happens at the round above, so each later send is timed from then.
    std::vector<Millis> sentAt{now};
    std::size_t count = 1;
    for (int second = 0; second < 200; ++second) {
        pass(1'000);
        if (chain.sentTo("kyiv-1").size() > count) {
            count = chain.sentTo("kyiv-1").size();
            sentAt.push_back(now);
        }
    }
    std::vector<Millis> waits;
    // pass moves in whole seconds, so dividing by 1000 gives whole seconds. With reconcile set to
    // {5,000, 30,000} and kyiv-1 never answering, the waits run 5, 10, 20, then 30 s: the doubled
    // 40 s is held to 30 s.
    for (std::size_t i = 1; i < sentAt.size(); ++i) waits.push_back((sentAt[i] - sentAt[i - 1]) / 1000);
    ASSERT_GE(waits.size(), 5u);
    EXPECT_EQ(waits[0], 5);
    EXPECT_EQ(waits[1], 10);
    EXPECT_EQ(waits[2], 20);
    for (std::size_t i = 3; i < waits.size(); ++i) EXPECT_EQ(waits[i], 30) << i;
    const auto sent = chain.sentTo("kyiv-1");
    // Every payload is the same, byte for byte: a resend repeats the document, it does not issue a
    // new one.
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [&](const std::string& p) { return p == sent[0]; }))
        << "the same document each time";
}

TEST_F(Chain, AnOfficeInStepIsLeftAloneAndOneBackOnlineGetsItsDocumentAtOnce) {
    publish({"kyiv-1", "kyiv-2"});
    round();
    applied("kyiv-1", issuedTo("kyiv-1"));
    says("kyiv-2", "online", "0");
    round();
    pass(2'000);
    says("kyiv-2", "online", "1");
    round();
    // kyiv-2 was behind and offline. Its return makes an immediate second send, without waiting
    // for the next step of the backoff.
    EXPECT_EQ(chain.sentTo("kyiv-2").size(), 2u) << "sent again as soon as it was back";
    pass(120'000);
    // kyiv-1 said it applied its document, so two minutes of rounds send it nothing more.
    EXPECT_EQ(chain.sentTo("kyiv-1").size(), 1u);
}

TEST_F(Chain, ARefusedDocumentGoesAgainOnlyOnceTheOfficeHasComeBack) {
    publish({"kyiv-1"});
    round();
    says("kyiv-1", "online", "1");
    says("kyiv-1", "status",
         json{{"issued", ""},
              {"applied", ""},
              {"result", "refused"},
              {"refused", {{"issued", issuedTo("kyiv-1")}, {"time", "2026-12-16T12:00:06+03:00"}, {"reason", "Документ выпущен на 10 мин. позже часов офиса"}}}}
             .dump());
    round();
    pass(300'000);
    // Five minutes pass with no resend of the refused document. Only going offline and back
    // triggers another send.
    EXPECT_EQ(chain.sentTo("kyiv-1").size(), 1u) << "no loop of refusals";
    says("kyiv-1", "online", "0");
    round();
    says("kyiv-1", "online", "1");
    round();
    EXPECT_EQ(chain.sentTo("kyiv-1").size(), 2u);
}

TEST_F(Chain, ADocumentIsRenewedAtTwoThirdsOfItsValidityWithTheSameRates) {
    publish({"kyiv-1"}, std::nullopt, 3);
    round();
    const json first = documentOf(chain.sentTo("kyiv-1").at(0));
    applied("kyiv-1", first["issued"]);
    round();
    // The document is valid for 3 hours and is renewed at two thirds, 2 hours in. One minute
    // before that, nothing new has gone out.
    pass(2 * 3'600'000 - 60'000);
    ASSERT_EQ(chain.sentTo("kyiv-1").size(), 1u) << "not before two thirds";
    pass(120'000);
    const auto sent = chain.sentTo("kyiv-1");
    // Two different payloads mean the renewal is a new document, not a resend.
    ASSERT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), 2u);
    const json renewed = documentOf(sent.back());
    EXPECT_EQ(renewed["rates"], first["rates"]);
    EXPECT_EQ(renewed["office"], "kyiv-1");
    const Millis issued = *parseTime(renewed["issued"].get<std::string>());
    EXPECT_GT(issued, *parseTime(first["issued"].get<std::string>()));
    EXPECT_EQ(*parseTime(renewed["expires"].get<std::string>()) - issued, 3 * 3'600'000);
    // The first document expires before the renewal's new expiry, so the renewal extends the
    // validity.
    EXPECT_LT(*parseTime(first["expires"].get<std::string>()), issued + 3 * 3'600'000);
    const auto view = Publications(db).latest(10);
    EXPECT_EQ(view.size(), 1u) << "a renewal is the same publication";
}

TEST_F(Chain, ADocumentIsIssuedLaterThanWhatTheOfficeSaysItAppliedWhateverOurClock) {
    // The office applied a document from a head office clock 4 minutes fast.
    applied("kyiv-1", "2026-12-16T09:04:00.000Z");
    // And one planted a day ahead is no reason to hold back.
    applied("kyiv-2", "2026-12-17T09:00:00.000Z");
    round();
    publish({"kyiv-1", "kyiv-2"});
    round();
    // The office's applied document was issued at 09:04:00.000Z, so the new one is issued 1 ms
    // later, at .001, instead of at the engine's own clock.
    EXPECT_EQ(*parseTime(issuedTo("kyiv-1")), *parseTime("2026-12-16T09:04:00.001Z"));
    // A document applied a day ahead is not followed: kyiv-2's document carries the engine's
    // current time.
    EXPECT_EQ(*parseTime(issuedTo("kyiv-2")), now);
    publish({"kyiv-1"});
    round();
    // The next document moves 1 ms past the later of the office's applied time and the last issued
    // time, giving .002.
    EXPECT_EQ(*parseTime(issuedTo("kyiv-1")), *parseTime("2026-12-16T09:04:00.002Z")) << "and later than our last";
}

TEST_F(Chain, AScheduledDocumentNamesItsTimeAndIsPendingUntilTheOfficeAppliesIt) {
    const Millis nine = now + 3 * 3'600'000;
    publish({"kyiv-1"}, nine);
    round();
    const json document = documentOf(chain.sentTo("kyiv-1").at(0));
    EXPECT_EQ(*parseTime(document["effective"].get<std::string>()), nine);
    const json row = officeRows(db, now, std::string("kyiv-1"));
    EXPECT_EQ(*parseTime(row["effective_pending"].get<std::string>()), nine);
    // A scheduled document counts as behind until the office reports it as pending.
    EXPECT_TRUE(row["behind"]) << "it has not said it holds it";
    // The status reports nothing applied, but its "pending" entry names this document's issued and
    // effective times.
    says("kyiv-1", "status",
         json{{"issued", ""}, {"result", "refused"}, {"pending", {{"issued", document["issued"]}, {"effective", document["effective"]}}}}
             .dump());
    round();
    EXPECT_FALSE(officeRows(db, now, std::string("kyiv-1"))["behind"]) << "held until its time is in step";
    applied("kyiv-1", document["issued"]);
    round();
    // Once the office has applied the document, the row no longer shows a pending effective time.
    EXPECT_TRUE(officeRows(db, now, std::string("kyiv-1"))["effective_pending"].is_null());
}

TEST_F(Chain, AlertsOpenWhenTheirTimeHasComeAndEndWhenTheConditionDoes) {
    publish({"kyiv-1", "kyiv-2"});
    round();
    says("kyiv-1", "online", "0");
    round();
    // kyiv-1 has been offline since the round above. The rig sets a 10-minute limit for being
    // behind and a 15-minute limit for being offline, so at 9 minutes no alert is open yet.
    pass(9 * 60'000);
    EXPECT_TRUE(Alerts(db).open().empty());
    // At 11 minutes both offices have been behind for over 10 minutes.
    pass(2 * 60'000);
    auto open = Alerts(db).open();
    ASSERT_EQ(open.size(), 2u) << "both behind for ten minutes";
    EXPECT_EQ(open[0].kind, AlertKind::Behind);
    // At 16 minutes kyiv-1 has been offline past 15 minutes, adding its second alert.
    pass(5 * 60'000);
    open = Alerts(db).openAt("kyiv-1");
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[1].kind, AlertKind::Offline);
    says("kyiv-1", "online", "1");
    applied("kyiv-1", issuedTo("kyiv-1"));
    // kyiv-1 recovers fully. kyiv-2 applies only partly, which leaves one open boards alert in
    // place of its behind alert.
    applied("kyiv-2", issuedTo("kyiv-2"), "partial");
    round();
    pass(1'000);
    open = Alerts(db).open();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].office, "kyiv-2");
    EXPECT_EQ(open[0].kind, AlertKind::Boards);
    // kyiv-1's behind and offline alerts are both kept in history, each marked as ended.
    const auto history = Alerts(db).history("kyiv-1", 0);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_TRUE(history[0].ended && history[1].ended);
}

TEST_F(Chain, RatesPastTheirExpiryAtAnOfficeRaiseAnAlert) {
    publish({"kyiv-1"}, std::nullopt, 1);
    round();
    applied("kyiv-1", issuedTo("kyiv-1"));
    round();
    // The office takes no renewal (it says nothing more): the rates it applied run out.
    says("kyiv-1", "online", "1");
    // The one-hour validity runs out with no new status from the office. The expired alert comes
    // from the rates it holds.
    pass(3'600'000 + 1'000);
    bool expired = false;
    for (const auto& a : Alerts(db).open()) expired = expired || a.kind == AlertKind::Expired;
    EXPECT_TRUE(expired);
}

TEST_F(Chain, OfficesSeenButNotRegisteredAreListedAsSuch) {
    says("odesa-9", "online", "1");
    // A topic with an extra path level is not taken as an office.
    says("bad/level", "status", "{}");
    round();
    const json rows = officeRows(db, now);
    std::map<std::string, bool> listed;
    for (const auto& r : rows) listed[r["office"]] = r["registered"];
    // The four rows are the three registered offices plus odesa-9; the malformed topic adds no
    // row.
    EXPECT_EQ(listed.size(), 4u);
    EXPECT_FALSE(listed.at("odesa-9"));
    EXPECT_TRUE(listed.at("kyiv-1"));
}

TEST_F(Chain, WithoutRetainedMessagesTheRecordStillKnowsWhatOfficesSaid) {
    publish({"kyiv-1"});
    round();
    says("kyiv-1", "online", "1");
    applied("kyiv-1", issuedTo("kyiv-1"));
    round();
    // Started again on a broker that hands over nothing it kept.
    startEngine();
    round();
    // Two minutes of rounds send nothing, because the record still shows kyiv-1 online and in
    // step.
    pass(120'000);
    const json row = officeRows(db, now, std::string("kyiv-1"));
    EXPECT_EQ(row["online"], true);
    EXPECT_EQ(row["result"], "applied");
    EXPECT_FALSE(row["behind"]);
    EXPECT_EQ(chain.sentTo("kyiv-1").size(), 1u) << "an office in step is not sent anything";
}

} // namespace
} // namespace pelunar::hq::test
