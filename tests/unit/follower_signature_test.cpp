// The follower with the head office's keys: only what a trusted key signed reaches
// the files and the boards, and the status says which key that was.
#include <gtest/gtest.h>

#include <filesystem>

#include "follow_setup_rig.h"
#include "follower_rig.h"
#include "headoffice/publish_job.h"
#include "headoffice/signed_document.h"
#include "signing_keys.h"

namespace pelunar::test {
namespace {

// Fixture for signed documents: two fresh Ed25519 keys, one meant as the head office's and one as
// a stranger's. It also holds an optional trust file, and once is set so each run handles one
// document.
struct SignedFollower : FollowerRig {
    PkeyHandle headKey = generatedKey("ED25519");
    PkeyHandle otherKey = generatedKey("ED25519");
    // Built once on the trust file's path. Later rewrites of trust.pem go through the same object,
    // which the trust-change test relies on.
    std::optional<TrustFile> trust;

    SignedFollower() { settings.once = true; }

    // The office's trust file holds `pem` from now on.
    void trustOnly(const std::string& pem) {
        folder.write("trust.pem", pem);
        // emplace only the first time, so rewriting the file never replaces the TrustFile the
        // settings point to.
        if (!trust) trust.emplace(folder.file("trust.pem"));
        settings.trust = &*trust;
    }
    void trustHead() { trustOnly(publicPem(headKey.get())); }
    // Signs with the private half of key, loaded through signingKeyFromPem under the name key.pem.
    // A load refusal fails the test, converted from cp1251 for reading. No envelope yields an
    // empty payload.
    std::string signedBy(EVP_PKEY* key, const std::string& document) {
        auto loaded = signingKeyFromPem(privatePem(key), "key.pem");
        EXPECT_TRUE(loaded.key) << cp1251::toUtf8(loaded.refusal);
        return signDocument(document, *loaded.key).envelope.value_or("");
    }
    std::string idOf(EVP_PKEY* key) { return keyIdOf(*key); }
};

TEST_F(SignedFollower, ADocumentSignedByATrustedKeyIsAppliedAndItsStatusNamesTheKey) {
    trustHead();
    transport.rounds.push_back({ConnectionState::Up, {signedBy(headKey.get(), addressed("2026-12-16T09:00:00+03:00"))}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    ASSERT_EQ(transport.statuses().size(), 1u);
    const std::string status = transport.statuses()[0];
    // The status carries the signing key's id as its "key" value, next to "verified":true.
    EXPECT_NE(status.find(R"("key":")" + idOf(headKey.get()) + "\""), std::string::npos) << status;
    EXPECT_NE(status.find(R"("verified":true)"), std::string::npos) << status;
}

TEST_F(SignedFollower, WhatATrustedKeyDidNotSignChangesNoFileAndNoBoard) {
    std::string altered = signedBy(headKey.get(), addressed("2026-12-16T09:00:00+03:00"));
    // Changes the first "94.80" in the signed envelope, so the content no longer matches its
    // signature.
    altered.replace(altered.find("94.80"), 5, "84.80");
    const struct {
        const char* name;
        std::string payload;
        const char* reason;
    } cases[] = {
        {"changed after signing", altered, "не сходится"},
        {"signed by another key", signedBy(otherKey.get(), addressed("2026-12-16T09:00:00+03:00")),
         "нет среди доверенных"},
        {"not signed", addressed("2026-12-16T09:00:00+03:00"), "не подписан"},
    };
    trustHead();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.published.clear();
        transport.rounds.push_back({ConnectionState::Up, {c.payload}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        expectNothingTaken();
        // Exactly one status, because each case clears what was published before.
        ASSERT_EQ(transport.statuses().size(), 1u);
        const std::string status = transport.statuses()[0];
        EXPECT_NE(status.find(R"("result":"refused")"), std::string::npos) << status;
        EXPECT_NE(status.find(c.reason), std::string::npos) << status;
    }
}

// No trust file set: the signature is read and its key named, but "verified" is false and the
// document is applied.
TEST_F(SignedFollower, WithoutTrustedKeysASignedDocumentIsAppliedAndSaidToBeUnchecked) {
    transport.rounds.push_back({ConnectionState::Up, {signedBy(otherKey.get(), doc("2026-12-16T09:00:00+03:00"))}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    ASSERT_EQ(transport.statuses().size(), 1u);
    const std::string status = transport.statuses()[0];
    EXPECT_NE(status.find(R"("key":")" + idOf(otherKey.get()) + "\""), std::string::npos) << status;
    EXPECT_NE(status.find(R"("verified":false)"), std::string::npos) << status;
}

// Signed and trusted documents are held to more than unsigned ones. Here a missing office refuses
// the document, where the unsigned rules test applies it with a problem noted.
TEST_F(SignedFollower, ASignedDocumentMustNameThisOfficeAndAnEndToComeAfterItsIssue) {
    trustHead();
    const struct {
        const char* name;
        std::string document;
        const char* reason;
    } cases[] = {
        // Signed for another office, copied onto this office's topic.
        {"for another office", addressed("2026-12-16T09:00:00+03:00", "odesa-2"), "выпущен для офиса odesa-2"},
        {"for no office", doc("2026-12-16T09:00:00+03:00"), "нет адреса офиса"},
        {"with no end", addressed("2026-12-16T09:00:00+03:00", "kyiv-1", ""), "нет срока действия"},
        {"ending before its issue", addressed("2026-12-16T09:00:00+03:00", "kyiv-1", "2026-12-16T08:00:00+03:00"),
         "раньше времени выпуска"},
        // Validly signed years ago, and found at a fresh office.
        {"from 2001", addressed("2001-03-01T09:00:00+02:00", "kyiv-1", "2001-03-04T09:00:00+02:00"), "истёк"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.published.clear();
        transport.rounds.push_back({ConnectionState::Up, {signedBy(headKey.get(), c.document)}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        EXPECT_TRUE(written().empty());
        // The currency file still holds only its USD line, so no office file was touched.
        EXPECT_EQ(folder.read("valuts.txt"), w("USD\r\n"));
        ASSERT_EQ(transport.statuses().size(), 1u);
        EXPECT_NE(transport.statuses()[0].find(c.reason), std::string::npos) << transport.statuses()[0];
    }
}

TEST_F(SignedFollower, AKeyTakenOutOfTheTrustFileSignsNothingFromTheNextDocumentOn) {
    trustHead();
    // One long follower run, so the trust file must be re-read while it runs.
    settings.once = false;
    const std::string path = folder.file("trust.pem");
    const std::string other = publicPem(otherKey.get());
    // One follower, never started again: after each status the office's administrator
    // changes the trust file, and the head office (or whoever holds a key) sends again.
    const std::vector<std::function<void()>> changes = {
        [&] {
            // The head office's key is replaced by another: a file of the same size and
            // the same time, so that only its contents tell.
            const auto time = std::filesystem::last_write_time(path);
            // The replacement key file must be the same size, and its write time is put back, so
            // only a check of the contents can see the change.
            ASSERT_EQ(other.size(), std::filesystem::file_size(path));
            folder.write("trust.pem", other);
            std::filesystem::last_write_time(path, time);
            // Now signed by a key no longer trusted: the expected refusal.
            transport.rounds.push_back(
                {ConnectionState::Up, {signedBy(headKey.get(), addressed("2026-12-16T10:00:00+03:00"))}, {}});
        },
        [&] {
            // The key just trusted: this document is applied.
            transport.rounds.push_back(
                {ConnectionState::Up, {signedBy(otherKey.get(), addressed("2026-12-16T10:00:00+03:00"))}, {}});
        },
        // A trust file with no key left, or none at all, refuses everything: nothing is
        // ever taken unchecked for want of keys.
        [&] {
            // An empty trust file holds no key, so the document is refused rather than taken
            // unchecked.
            folder.write("trust.pem", "");
            transport.rounds.push_back(
                {ConnectionState::Up, {signedBy(otherKey.get(), addressed("2026-12-16T11:00:00+03:00"))}, {}});
        },
        [&] {
            // With the file gone it cannot be read, and the document is refused for that reason.
            std::filesystem::remove(path);
            transport.rounds.push_back(
                {ConnectionState::Up, {signedBy(otherKey.get(), addressed("2026-12-16T11:00:00+03:00"))}, {}});
        },
    };
    std::size_t done = 0;
    // Each new status triggers the next change, which queues the next document. The run stops
    // after five statuses or ten minutes of follower time.
    transport.onService = [&] {
        const std::size_t statuses = transport.statuses().size();
        if (statuses > done && done < changes.size()) changes[done++]();
        if (statuses > changes.size() || elapsed > std::chrono::minutes(10)) stop = true;
    };
    // The first document, queued before the run, is signed by the key trusted at start.
    transport.rounds.push_back({ConnectionState::Up, {signedBy(headKey.get(), addressed("2026-12-16T09:00:00+03:00"))}, {}});

    EXPECT_EQ(run(), FollowEnd::Stopped);
    const auto statuses = transport.statuses();
    ASSERT_EQ(statuses.size(), 5u);
    const struct {
        const char* applied; // the document the status tells of
        const char* refusal; // a part of its refusal; nullptr: none
    } expected[] = {
        {"2026-12-16T09:00:00+03:00", nullptr},
        {"2026-12-16T09:00:00+03:00", "которого нет среди доверенных"},
        {"2026-12-16T10:00:00+03:00", nullptr},
        {"2026-12-16T10:00:00+03:00", "нет открытых ключей в формате PEM; без доверенных ключей документы не принимаются"},
        {"2026-12-16T10:00:00+03:00", "не удалось прочитать; без доверенных ключей документы не принимаются"},
    };
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        SCOPED_TRACE(i);
        // Each status tells the last applied document's issue time, directly followed by its key.
        EXPECT_NE(statuses[i].find(std::string(R"("issued":")") + expected[i].applied + R"(","key")"), std::string::npos)
            << statuses[i];
        // A "refused" object appears exactly in the statuses the table expects one.
        EXPECT_EQ(statuses[i].find(R"("refused":{)") != std::string::npos, expected[i].refusal != nullptr)
            << statuses[i];
        if (expected[i].refusal) {
            EXPECT_NE(statuses[i].find(expected[i].refusal), std::string::npos) << statuses[i];
        }
    }
    const Bytes once = frame({0x10, 0x01}, "92.50  94.80  ");
    Bytes twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // Only the first and third documents reach board 1, so its frame is written twice in a row.
    EXPECT_EQ(written(), twice);
    // The record keeps the 10:00 document, the last one applied.
    EXPECT_EQ(lastAppliedIssued(folder.path()), "2026-12-16T10:00:00+03:00");
}

} // namespace
} // namespace pelunar::test

namespace pelunar::test {
namespace {

// The set-up every following program makes from its --trust: a file it cannot use
// now starts no follower, as one would refuse every document; one it can makes the
// follower take only what its keys signed.
TEST(FollowSetupTrust, AFileWithoutAUsableKeyStartsNoFollowerAndOneWithAKeyAdmitsOnlyItsSignatures) {
    // An office whose trust setting is given a file with no key, and then a path with no file at
    // all.
    SetUpOffice unusable("kyiv-1");
    unusable.folder.write("no-key.pem", "not a key\n");
    const struct {
        std::string file;
        const char* refusal;
    } unusableFiles[] = {
        {unusable.folder.file("no-key.pem"), "нет открытых ключей в формате PEM"},
        {unusable.folder.file("absent.pem"), "не удалось прочитать"},
    };
    for (const auto& c : unusableFiles) {
        SCOPED_TRACE(c.file);
        const auto refusal = unusable.setup.trust(c.file);
        // trust() returns a refusal for an unusable file, and the settings keep no trust file.
        ASSERT_TRUE(refusal);
        EXPECT_NE(cp1251::toUtf8(*refusal).find(c.refusal), std::string::npos) << cp1251::toUtf8(*refusal);
        EXPECT_EQ(unusable.setup.settings().trust, nullptr);
    }

    const PkeyHandle headKey = generatedKey("ED25519");
    auto loaded = signingKeyFromPem(privatePem(headKey.get()), "key.pem");
    ASSERT_TRUE(loaded.key) << cp1251::toUtf8(loaded.refusal);
    const std::string document = addressed("2026-12-16T09:00:00+03:00");
    const struct {
        const char* name;
        std::string payload;
        FollowEnd end;
    } cases[] = {
        {"signed by the trusted key", signDocument(document, *loaded.key).envelope.value_or(""), FollowEnd::Applied},
        {"not signed", document, FollowEnd::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh office for each case, so neither case sees the other's files.
        SetUpOffice office("kyiv-1");
        office.folder.write("trust.pem", publicPem(headKey.get()));
        // nullopt means the trust file was accepted.
        EXPECT_EQ(office.setup.trust(office.folder.file("trust.pem")), std::nullopt);
        EXPECT_EQ(office.follow(c.payload), c.end);
        // Board 1 is written only when the document is applied.
        EXPECT_EQ(office.written().empty(), c.end != FollowEnd::Applied);
    }
}

// A publication with the head office's key: every office's document goes out signed
// by it, each one for its own office, and nothing unsigned.
TEST(PublishJobSigned, EveryOfficesDocumentGoesOutSignedByTheKey) {
    const PkeyHandle headKey = generatedKey("ED25519");
    auto loaded = signingKeyFromPem(privatePem(headKey.get()), "key.pem");
    ASSERT_TRUE(loaded.key) << cp1251::toUtf8(loaded.refusal);
    const auto trusted = trustListFromPem(publicPem(headKey.get()), "trust.pem");
    ASSERT_TRUE(trusted.keys) << cp1251::toUtf8(trusted.refusal);

    FakeTransport broker;
    // Collects each line the publication reports.
    struct : HeadOfficeReport {
        std::vector<std::string> said;
        void say(const std::string& utf8) override { said.push_back(utf8); }
    } report;
    PublishRequest request;
    request.options.broker = {"hq.example", 1883, false};
    request.offices = {"kyiv-1", "lviv-2"};
    request.rates = {{"USD", "92.50", "94.80"}};
    request.key = &*loaded.key;
    // A fixed clock, so the documents' issue time does not depend on when the test runs.
    request.now = [] { return std::string("2026-12-16T12:00:00.000+03:00"); };

    EXPECT_EQ(publishRates(broker, request, report), HeadOfficeEnd::Done);

    // One message for each of the two offices.
    ASSERT_EQ(broker.sentAll.size(), 2u);
    for (const auto& m : broker.sentAll) {
        SCOPED_TRACE(m.topic);
        // Each payload must unwrap as verified against the matching public key, with the signer's
        // id.
        const Unwrapping unwrapped = unwrapDocument(m.payload, *trusted.keys);
        ASSERT_EQ(unwrapped.signature, Signature::Verified) << cp1251::toUtf8(unwrapped.refusal);
        EXPECT_EQ(unwrapped.keyId, loaded.key->id);
        // The office is read from the topic, from its ninth character up to the next slash. Each
        // document must name the office it was sent to.
        const std::string office = m.topic.substr(8, m.topic.find('/', 8) - 8);
        EXPECT_NE(unwrapped.document.find(R"("office":")" + office + "\""), std::string::npos) << unwrapped.document;
    }
    // The report names the signing key's id.
    EXPECT_NE(std::find(report.said.begin(), report.said.end(), "signed with key " + loaded.key->id), report.said.end());
}

} // namespace
} // namespace pelunar::test
