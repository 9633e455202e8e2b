// The follower with the head office's keys: only what a trusted key signed reaches
// the files and the boards, and the status says which key that was.
#include <gtest/gtest.h>

#include "follower_rig.h"
#include "headoffice/signed_document.h"
#include "signing_keys.h"

namespace pelunar::test {
namespace {

struct SignedFollower : FollowerRig {
    PkeyHandle headKey = generatedKey("ED25519");
    PkeyHandle otherKey = generatedKey("ED25519");
    std::optional<TrustList> trust;

    SignedFollower() { settings.once = true; }

    void trustHead() {
        trust = trustListFromPem(publicPem(headKey.get()), "head.pub").keys;
        ASSERT_TRUE(trust);
        settings.trust = &*trust;
    }
    std::string signedBy(EVP_PKEY* key, const std::string& document) {
        auto loaded = signingKeyFromPem(privatePem(key), "key.pem");
        EXPECT_TRUE(loaded.key) << cp1251::toUtf8(loaded.refusal);
        return signDocument(document, *loaded.key).envelope.value_or("");
    }
    std::string idOf(EVP_PKEY* key) { return keyIdOf(*key); }
};

TEST_F(SignedFollower, ADocumentSignedByATrustedKeyIsAppliedAndItsStatusNamesTheKey) {
    trustHead();
    transport.rounds.push_back({LinkState::Up, {signedBy(headKey.get(), doc("2026-12-16T09:00:00+03:00"))}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    ASSERT_EQ(transport.statuses().size(), 1u);
    const std::string status = transport.statuses()[0];
    EXPECT_NE(status.find(R"("key":")" + idOf(headKey.get()) + "\""), std::string::npos) << status;
    EXPECT_NE(status.find(R"("verified":true)"), std::string::npos) << status;
}

TEST_F(SignedFollower, WhatATrustedKeyDidNotSignChangesNoFileAndNoBoard) {
    std::string altered = signedBy(headKey.get(), doc("2026-12-16T09:00:00+03:00"));
    altered.replace(altered.find("94.80"), 5, "84.80");
    const struct {
        const char* name;
        std::string payload;
        const char* reason;
    } cases[] = {
        {"changed after signing", altered, "не сходится"},
        {"signed by another key", signedBy(otherKey.get(), doc("2026-12-16T09:00:00+03:00")), "нет среди доверенных"},
        {"not signed", doc("2026-12-16T09:00:00+03:00"), "не подписан"},
    };
    trustHead();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        transport.published.clear();
        transport.rounds.push_back({LinkState::Up, {c.payload}, {}});
        EXPECT_EQ(run(), FollowEnd::Refused);
        EXPECT_TRUE(written().empty());
        EXPECT_EQ(folder.read("default.txt"), w("1\r\n2\r\n"));
        EXPECT_EQ(lastAppliedIssued(folder.path()), std::nullopt);
        ASSERT_EQ(transport.statuses().size(), 1u);
        const std::string status = transport.statuses()[0];
        EXPECT_NE(status.find(R"("result":"refused")"), std::string::npos) << status;
        EXPECT_NE(status.find(c.reason), std::string::npos) << status;
    }
}

TEST_F(SignedFollower, WithoutTrustedKeysASignedDocumentIsAppliedAndSaidToBeUnchecked) {
    transport.rounds.push_back({LinkState::Up, {signedBy(otherKey.get(), doc("2026-12-16T09:00:00+03:00"))}, {}});

    EXPECT_EQ(run(), FollowEnd::Applied);
    EXPECT_EQ(written(), frame({0x10, 0x01}, "92.50  94.80  "));
    ASSERT_EQ(transport.statuses().size(), 1u);
    const std::string status = transport.statuses()[0];
    EXPECT_NE(status.find(R"("key":")" + idOf(otherKey.get()) + "\""), std::string::npos) << status;
    EXPECT_NE(status.find(R"("verified":false)"), std::string::npos) << status;
}

} // namespace
} // namespace pelunar::test
