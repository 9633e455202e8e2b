// pelunarctl publish and offices as the head office's jobs, over the fake broker: what
// goes out to each office, what comes back from them, and how each command ends.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fake_transport.h"
#include "headoffice/offices_job.h"
#include "headoffice/publish_job.h"

namespace pelunar::test {
namespace {

// Keeps every line a head-office job says, in order, so a test can check how many there were,
// which came last, and whether any contains a given piece.
class RecordingHeadOfficeReport : public HeadOfficeReport {
public:
    std::vector<std::string> said;
    void say(const std::string& utf8) override { said.push_back(utf8); }
    // Matches a part anywhere in any line; with nothing said it returns false.
    bool saidSomething(const std::string& part) const {
        for (const auto& s : said)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
};

ConnectionOptions headOffice() {
    ConnectionOptions options;
    options.broker = {"hq.example", 1883, false};
    return options;
}

// A status document as an office leaves it on the broker. `issued` names the document the office
// took, and `result` lets a case turn it into a refusal. Problems and boards are left empty.
std::string statusApplied(const std::string& issued, const std::string& result = "applied") {
    return R"({"issued": ")" + issued + R"(", "applied": "2026-12-16T11:00:00+03:00", "result": ")" + result +
           R"(", "problems": [], "boards": []})";
}

// One publication to two offices, over the fake broker.
struct Publication {
    // The fake keeps every publication in sentAll and hands out its `retained` entries as messages
    // already on the broker.
    FakeTransport broker;
    RecordingHeadOfficeReport report;
    PublishRequest request;

    Publication() {
        request.options = headOffice();
        request.offices = {"kyiv-1", "lviv-2"};
        request.rates = {{"USD", "92.50", "94.80"}};
        // A fixed clock, so the issued and expires times below can be compared as exact strings.
        request.now = [] { return std::string("2026-12-16T12:00:00.000+03:00"); };
    }
    // The documents that went out: topic -> the document read back.
    std::map<std::string, nlohmann::json> sent() const {
        std::map<std::string, nlohmann::json> documents;
        // Keyed by topic, so a second publication on the same topic would replace the first; two
        // offices should give two distinct topics.
        for (const auto& m : broker.sentAll) documents[m.topic] = nlohmann::json::parse(m.payload);
        return documents;
    }
};

// Each case changes only what lviv-2's status says, or whether the statuses can be read at all;
// kyiv-1 never has a status, so its document always carries the fixed clock's time. Traced: lviv-2
// applied 12:02:00, two minutes ahead of the clock, so its document is issued at 12:02:00.001, one
// millisecond later, and a line says so. A status at 12:30 is too far ahead and leaves
// 12:00:00.000 with a warning. A refusal, or statuses that cannot be read, also leave
// 12:00:00.000.
TEST(PublishJob, EachOfficeGetsADocumentNamingItIssuedAfterWhatItSaysItApplied) {
    const struct {
        const char* name;
        std::optional<std::string> lvivStatus;
        bool statusesRead;
        const char* lvivIssued;
        const char* said; // a part of what is said about it; nullptr: nothing
    } cases[] = {
        {"no status", std::nullopt, true, "2026-12-16T12:00:00.000+03:00", nullptr},
        {"an older document applied", statusApplied("2026-12-16T11:00:00+03:00"), true,
         "2026-12-16T12:00:00.000+03:00", nullptr},
        {"a later document applied", statusApplied("2026-12-16T12:02:00+03:00"), true,
         "2026-12-16T12:02:00.001+03:00", "отстают от документа, применённого офисом lviv-2"},
        {"a status from too far ahead", statusApplied("2026-12-16T12:30:00+03:00"), true,
         "2026-12-16T12:00:00.000+03:00", "такой статус мог быть только подложен"},
        {"only a refusal", statusApplied("2026-12-16T12:02:00+03:00", "refused"), true,
         "2026-12-16T12:00:00.000+03:00", nullptr},
        {"statuses the broker would not send", statusApplied("2026-12-16T12:02:00+03:00"), false,
         "2026-12-16T12:00:00.000+03:00", "the offices' statuses could not be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Publication job;
        // Only lviv-2 gets a retained status; kyiv-1's status topic stays empty in every case.
        if (c.lvivStatus) job.broker.retained.push_back({"pelunar/lviv-2/status", *c.lvivStatus});
        // False: the fake does not grant the subscription, so no status reaches the job.
        job.broker.gathering.subscribed = c.statusesRead;

        EXPECT_EQ(publishRates(job.broker, job.request, job.report), HeadOfficeEnd::Done);

        const auto documents = job.sent();
        // Asserted first, so the at() calls below cannot throw on a missing topic.
        ASSERT_EQ(documents.size(), 2u);
        const auto& kyiv = documents.at("pelunar/kyiv-1/rates");
        const auto& lviv = documents.at("pelunar/lviv-2/rates");
        EXPECT_EQ(kyiv["office"], "kyiv-1");
        EXPECT_EQ(lviv["office"], "lviv-2");
        EXPECT_EQ(kyiv["issued"], "2026-12-16T12:00:00.000+03:00");
        EXPECT_EQ(lviv["issued"], c.lvivIssued);
        // validHours is not set here, and kyiv-1's document expires three days after it is issued:
        // 12-16 12:00 gives 12-19 12:00.
        EXPECT_EQ(kyiv["expires"], "2026-12-19T12:00:00.000+03:00");
        EXPECT_EQ(lviv["rates"], nlohmann::json::parse(R"([["USD", "92.50", "94.80"]])"));
        if (c.said) {
            EXPECT_TRUE(job.report.saidSomething(c.said));
        }
        // Every run ends with exactly one summary line; a case with a warning adds one line before
        // it.
        EXPECT_EQ(job.report.said.size(), c.said ? 2u : 1u);
        EXPECT_EQ(job.report.said.back(), "rates for 2 offices published on pelunar/<office>/rates");
        // The job has to disconnect before it returns, even on a run that only warns.
        EXPECT_FALSE(job.broker.online()) << "the connection is left open";
    }
}

// expires is counted from issued, not from effective: 12-16 12:00 plus 24 hours gives 12-17 12:00,
// although the rates only take effect at 09:00 that day.
TEST(PublishJob, AScheduledDocumentSaysWhenAndTheOfficesLeftUnacknowledgedAreNamed) {
    Publication job;
    auto& [broker, report, request] = job;
    request.effective = "2026-12-17T09:00:00+03:00";
    request.validHours = 24;
    // The fake withholds the acknowledgement for kyiv-1's topic only. The document still goes out,
    // but the job ends Incomplete.
    broker.unacknowledged = {"pelunar/kyiv-1/rates"};

    EXPECT_EQ(publishRates(broker, request, report), HeadOfficeEnd::Incomplete);

    const auto documents = job.sent();
    ASSERT_EQ(documents.size(), 2u) << "every document goes out, acknowledged or not";
    EXPECT_EQ(documents.at("pelunar/lviv-2/rates")["effective"], "2026-12-17T09:00:00+03:00");
    EXPECT_EQ(documents.at("pelunar/lviv-2/rates")["expires"], "2026-12-17T12:00:00.000+03:00");
    // The office is named as it appears in its topic, and the count reads 1 of 2.
    EXPECT_EQ(report.said.back(), "mqtt://hq.example:1883: the rates of 1 of 2 offices were not acknowledged "
                                  "(no acknowledgement in time): kyiv-1");
}

TEST(PublishJob, RatesNoOfficeWouldTakeAreRefusedBeforeAnyConnection) {
    // A temporary Publication only lends its request; publishRefusal judges the request alone, and
    // no broker is touched.
    PublishRequest request = Publication().request;
    EXPECT_EQ(publishRefusal(request), std::nullopt);
    // Replaces the single row with 256 identical rows; the one-row request passes, and this one is
    // refused.
    request.rates.assign(256, {"USD", "92.50", "94.80"});
    EXPECT_TRUE(publishRefusal(request));
}

TEST(HeadOfficeJobs, BothEndAsTheirConnectionEndsAndSayWhyWithTheBrokersName) {
    const struct {
        const char* name;
        bool connects;
        std::optional<FakeTransport::Round> answer; // none: the broker accepts at once
        HeadOfficeEnd end;
        const char* said;
    } cases[] = {
        {"a broker that cannot be reached", false, std::nullopt, HeadOfficeEnd::Incomplete,
         "mqtt://hq.example:1883: Connection refused"},
        {"a password refused", true, FakeTransport::Round{ConnectionState::Refused, {}, "not authorised"},
         HeadOfficeEnd::Refused, "mqtt://hq.example:1883: not authorised"},
        {"a certificate that fails", true, FakeTransport::Round{ConnectionState::Untrusted, {}, "certificate expired"},
         HeadOfficeEnd::Refused, "mqtt://hq.example:1883: certificate expired"},
        {"a connection lost at once", true, FakeTransport::Round{ConnectionState::Lost, {}, "Connection reset"},
         HeadOfficeEnd::Incomplete, "mqtt://hq.example:1883: Connection reset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts one fake the same way for both jobs. With connects false the connection attempt
        // fails outright. Otherwise the broker's single answer is queued, and answersAtOnce is
        // turned off so that the answer decides how the connection ends.
        const auto rig = [&c](FakeTransport& broker) {
            broker.connects.push_back(c.connects);
            if (c.answer) {
                broker.answersAtOnce = false;
                broker.rounds.push_back(*c.answer);
            }
        };
        // Separate fakes, so one job's use of the script cannot change what the other job meets.
        FakeTransport publishing, listing;
        rig(publishing);
        rig(listing);
        RecordingHeadOfficeReport publishReport, officesReport;
        PublishRequest request;
        request.options = headOffice();
        request.offices = {"kyiv-1"};
        request.rates = {{"USD", "92.50", "94.80"}};

        // Refused covers both the rejected password and the failing certificate; a broker that
        // cannot be reached and a lost connection both give Incomplete.
        EXPECT_EQ(publishRates(publishing, request, publishReport), c.end);
        EXPECT_EQ(gatherOffices(listing, headOffice(), officesReport).end, c.end);

        EXPECT_TRUE(publishing.sentAll.empty());
        // Exactly one line: the broker's address, then the reason the transport gave.
        EXPECT_EQ(publishReport.said, std::vector<std::string>{c.said});
        EXPECT_EQ(officesReport.said, std::vector<std::string>{c.said});
    }
}

TEST(OfficesJob, GathersTheOfficesUnderItsPrefixAndTellsWhetherAnyNeedsAttention) {
    FakeTransport broker;
    // The retained messages include another prefix's topic and a rates topic; only online and
    // status topics under pelunar/ may produce offices.
    broker.retained = {
        {"pelunar/kyiv-1/online", "1"},
        {"pelunar/kyiv-1/status", statusApplied("2026-12-16T12:00:00+03:00")},
        {"pelunar/lviv-2/status", statusApplied("2026-12-16T12:00:00+03:00")},
        {"pelunar/lviv-2/online", "1"},
        {"other/odesa-3/online", "1"},
        {"pelunar/kyiv-1/rates", "{}"},
    };
    RecordingHeadOfficeReport report;
    const OfficesSeen seen = gatherOffices(broker, headOffice(), report);

    EXPECT_EQ(seen.end, HeadOfficeEnd::Done);
    // The subscriptions, in this exact order and nothing more.
    EXPECT_EQ(broker.patterns, (std::vector<std::string>{"pelunar/+/online", "pelunar/+/status"}));
    ASSERT_EQ(seen.offices.size(), 2u);
    // Two topics each for kyiv-1 and lviv-2 still give one entry per office, with kyiv-1 first.
    EXPECT_EQ(seen.offices[0].office, "kyiv-1");
    EXPECT_EQ(seen.offices[1].office, "lviv-2");
    // Finding offices says nothing; only the failures and the empty case below speak.
    EXPECT_TRUE(report.said.empty());
    EXPECT_FALSE(broker.online());
    const std::int64_t noon = 1797411605000; // 2026-12-16T12:00:05+03:00
    // officesStanding takes the current time from its caller, in milliseconds since the epoch, so
    // the test pins it.
    EXPECT_EQ(officesStanding(seen.offices, noon), HeadOfficeEnd::Done);

    // One office gone, and none at all, are no good news.
    std::vector<OfficeState> oneOffline = seen.offices;
    oneOffline[1].online = false;
    // A single offline office is enough for Incomplete, and so is an empty list of offices.
    EXPECT_EQ(officesStanding(oneOffline, noon), HeadOfficeEnd::Incomplete);
    EXPECT_EQ(officesStanding({}, noon), HeadOfficeEnd::Incomplete);
}

TEST(OfficesJob, WhatTheBrokerWillNotSendEndsItAndIsSaid) {
    const struct {
        const char* name;
        ConnectionState end;
        bool subscribed;
        HeadOfficeEnd result;
        const char* said;
    } cases[] = {
        {"topics refused", ConnectionState::SubscriptionRefused, false, HeadOfficeEnd::Refused,
         "mqtt://hq.example:1883: the broker will not send pelunar/+/status and pelunar/+/online to this user"},
        {"connection lost", ConnectionState::Lost, true, HeadOfficeEnd::Incomplete, "mqtt://hq.example:1883: gone"},
        {"no grant in time", ConnectionState::Up, false, HeadOfficeEnd::Incomplete,
         "mqtt://hq.example:1883: no answer from the broker in time"},
        {"no office at all", ConnectionState::Up, true, HeadOfficeEnd::Done,
         "no office has a status or online topic under pelunar/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransport broker;
        // Scripts how gathering ends: the final connection state, whether the subscription was
        // granted, and the reason given when the connection is lost.
        broker.gathering.end = c.end;
        broker.gathering.subscribed = c.subscribed;
        broker.gathering.reason = "gone";
        RecordingHeadOfficeReport report;
        const OfficesSeen seen = gatherOffices(broker, headOffice(), report);
        // Refused only when the broker refuses the subscription. Up without a grant is a timeout
        // and ends Incomplete. Up with a grant but nothing retained ends Done, yet one line is
        // still said.
        EXPECT_EQ(seen.end, c.result);
        EXPECT_TRUE(seen.offices.empty());
        ASSERT_EQ(report.said.size(), 1u);
        // rfind at position 0 tests for a prefix, so the line may go on after the expected words.
        EXPECT_EQ(report.said[0].rfind(c.said, 0), 0u) << report.said[0];
        EXPECT_FALSE(broker.online());
    }
}

} // namespace
} // namespace pelunar::test
