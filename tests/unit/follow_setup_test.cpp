// What every program that follows an office sets up before it follows: the office's
// topics and client id, the skew, the office folder with its journal. The programs
// differ only in their options and their reports.
#include <gtest/gtest.h>

#include <filesystem>

#include "follow_setup_rig.h"

namespace pelunar::test {
namespace {

// Each case sets up one office and feeds it one document; the third addresses the document to a
// different office, so it is refused.
TEST(FollowSetup, FollowsItsOwnOfficeUnderItsPrefixAndJournalsInItsFolder) {
    const struct {
        const char* office;
        const char* prefix;
        const char* documentFor;
        FollowEnd end;
        const char* statusTopic;
    } cases[] = {
        {"kyiv-1", "pelunar", "kyiv-1", FollowEnd::Applied, "pelunar/kyiv-1/status"},
        {"lviv-2", "chain", "lviv-2", FollowEnd::Applied, "chain/lviv-2/status"},
        {"lviv-2", "pelunar", "kyiv-1", FollowEnd::Refused, "pelunar/lviv-2/status"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.office) + " under " + c.prefix + ", a document for " + c.documentFor);
        SetUpOffice office(c.office, c.prefix);
        EXPECT_EQ(office.setup.settings().ratesTopic, std::string(c.prefix) + "/" + c.office + "/rates");
        // The client id is built from the office alone: under the prefix chain, lviv-2 still gets
        // pelunar-lviv-2.
        EXPECT_EQ(office.setup.clientId(), std::string("pelunar-") + c.office);
        // A broker set with TLS on is named with the mqtts scheme, its host and its port.
        EXPECT_EQ(office.setup.settings().brokerName, "mqtts://broker.example:8883");

        EXPECT_EQ(office.follow(addressed("2026-12-16T12:00:00+03:00", c.documentFor)), c.end);

        const auto statuses = office.publishedOn(c.statusTopic);
        ASSERT_EQ(statuses.size(), 1u);
        // Counting every publish, not only the office's status topic, shows nothing went to
        // another office's topic.
        EXPECT_EQ(office.transport.published.size(), 1u) << "a status on a topic of another office";
        const bool applied = c.end == FollowEnd::Applied;
        EXPECT_EQ(statuses[0].find(R"("result":"applied")") != std::string::npos, applied) << statuses[0];
        // The board is written only when the document is applied; a refusal leaves it untouched.
        EXPECT_EQ(office.written().empty(), !applied);
        // The journal is created in the office folder even when the document is refused.
        EXPECT_TRUE(std::filesystem::exists(office.folder.file(kJournalFile))) << "no journal in the office folder";
    }
}

// The office clock reads 12:00:05, so under the default 12:04:00 is 3 min 55 s ahead and accepted,
// while 12:10:00 is 9 min 55 s ahead and refused. A 15-minute skew accepts it. A zero skew refuses
// 12:01:00, 55 s ahead, but accepts 12:00:00, 5 s behind.
TEST(FollowSetup, TheSkewSetIsHowFarAheadOfTheOfficesClockADocumentMayBeIssued) {
    // The office's clock reads 12:00:05.
    const struct {
        std::optional<int> maxSkew;
        const char* issued;
        FollowEnd end;
    } cases[] = {
        {std::nullopt, "2026-12-16T12:04:00+03:00", FollowEnd::Applied},
        {std::nullopt, "2026-12-16T12:10:00+03:00", FollowEnd::Refused},
        {15, "2026-12-16T12:10:00+03:00", FollowEnd::Applied},
        {0, "2026-12-16T12:01:00+03:00", FollowEnd::Refused},
        {0, "2026-12-16T12:00:00+03:00", FollowEnd::Applied},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.issued) + " with a skew of " +
                     (c.maxSkew ? std::to_string(*c.maxSkew) : std::string("the default")));
        SetUpOffice office("kyiv-1");
        // Without a value, the set-up keeps its default skew.
        if (c.maxSkew) office.setup.maxSkew(std::chrono::minutes(*c.maxSkew));
        EXPECT_EQ(office.follow(addressed(c.issued)), c.end);
        EXPECT_EQ(office.written().empty(), c.end != FollowEnd::Applied);
    }
}

} // namespace
} // namespace pelunar::test
