// Users, their passwords and the sessions a login opens; the lock-out of guessed names.
#include "hq/secrets.h"
#include "hq/sessions.h"
#include "record_rig.h"

namespace pelunar::hq::test {
namespace {

TEST(Passwords, AHashTakesItsOwnPasswordOnly) {
    // kQuickCost keeps scrypt cheap so the tests can hash many times.
    const std::string hash = hashPassword("correct horse", kQuickCost);
    EXPECT_TRUE(verifyPassword("correct horse", hash));
    EXPECT_FALSE(verifyPassword("correct hors", hash));
    EXPECT_FALSE(verifyPassword("", hash));
    EXPECT_NE(hash, hashPassword("correct horse", kQuickCost)) << "each hash has a salt of its own";
}

TEST(Passwords, TheCostIsReadFromTheHash) {
    const std::string hash = hashPassword("correct horse", kQuickCost);
    // The stored form begins with scrypt and the three cost parameters, N first, which is where
    // verification reads the cost from.
    EXPECT_EQ(hash.rfind("scrypt$16$1$1$", 0), 0u) << hash;
    // A default ScryptCost writes 16384, 8 and 5.
    EXPECT_EQ(hashPassword("x", {}).rfind("scrypt$16384$8$5$", 0), 0u);
}

TEST(Passwords, WhatIsNoHashOfOursMatchesNothing) {
    const std::string good = hashPassword("pw", kQuickCost);
    // With single-digit r and p, the '$' after r is at index 11, and two characters on is the '$'
    // before the salt. For example, "scrypt$16$1$1$S$K" gives "$S$K".
    const std::string tail = good.substr(good.find('$', 10) + 2); // "$<salt>$<key>"
    // Each stored value is malformed in one way, and each must verify as false.
    for (const std::string& stored : std::vector<std::string>{
             std::string(),
             std::string("pw"),
             "bcrypt$16$1$1" + tail,
             "scrypt$15$1$1" + tail,                // N not a power of two
             "scrypt$2097152$8$1" + tail,           // a cost to take the service's memory
             "scrypt$16$0$1" + tail,
             "scrypt$16$1$1$!!!!$AAAA",
             good.substr(0, good.size() - 4),       // a key cut short
             good + "$",
         })
        EXPECT_FALSE(verifyPassword("pw", stored)) << stored;
}

struct SessionsRig : RecordRig {
    Users users{db, kQuickCost};
    // A 100 ms failure delay makes each step of the growing delay an exact multiple to compare.
    SessionRules rules = [] {
        SessionRules r;
        r.failureDelay = std::chrono::milliseconds(100);
        return r;
    }();
    Sessions sessions{db, users, rules};
    SessionsRig() { users.add("anna", Role::Publisher, "anna-password", kMorning); }
    LoginResult login(const std::string& password, Millis at = kMorning, const std::string& name = "anna",
                      const std::string& address = "10.0.0.1") {
        return sessions.login(name, password, address, at);
    }
};

TEST_F(SessionsRig, ALoginOpensASessionThatTheCookieFinds) {
    const auto result = login("anna-password");
    ASSERT_EQ(result.kind, LoginResult::Kind::LoggedIn);
    // The cookie token finds the session a second later, with the user's name, role and CSRF
    // token.
    const auto found = sessions.find(result.session->token, kMorning + 1000);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->user, "anna");
    EXPECT_EQ(found->role, Role::Publisher);
    EXPECT_EQ(found->csrf, result.session->csrf);
    EXPECT_FALSE(sessions.find(result.session->csrf, kMorning + 1000)) << "the CSRF token is no cookie";
    EXPECT_FALSE(sessions.find("", kMorning));
}

TEST_F(SessionsRig, TheRecordKeepsNoCookieOnlyItsDigest) {
    const auto result = login("anna-password");
    Statement row = db.prepare("SELECT token FROM sessions");
    ASSERT_TRUE(row.step());
    EXPECT_NE(row.text(0), result.session->token);
    // The sessions table holds only the SHA-256 hex digest of the token, never the token itself.
    EXPECT_EQ(row.text(0), sha256Hex(result.session->token));
}

TEST_F(SessionsRig, ASessionEndsWithLogoutIdlenessAgeOrANewPassword) {
    const auto hour = 3'600'000;
    const auto token = [&] { return login("anna-password").session->token; };
    const std::string loggedOut = token();
    sessions.logout(loggedOut);
    EXPECT_FALSE(sessions.find(loggedOut, kMorning));

    const std::string idle = token();
    // Nine hours without use ends a session.
    EXPECT_FALSE(sessions.find(idle, kMorning + 9 * hour));

    const std::string used = token();
    // Used every hour, a session lives through hour 23 but is gone by hour 25, so use does not
    // extend it past a day.
    for (int h = 1; h <= 23; ++h) ASSERT_TRUE(sessions.find(used, kMorning + h * hour)) << h;
    EXPECT_FALSE(sessions.find(used, kMorning + 25 * hour)) << "no session lasts past a day";

    const std::string before = token();
    ASSERT_EQ(users.setPassword("anna", "new-password"), UserChange::Done);
    // Setting a new password ends the sessions opened before it.
    EXPECT_FALSE(sessions.find(before, kMorning));
}

TEST_F(SessionsRig, SessionsOverAreGoneFromTheRecordWithoutTheirCookies) {
    for (int i = 0; i < 5; ++i) login("anna-password");
    // The login nine hours later finds the five earlier sessions idle and deletes their rows.
    login("anna-password", kMorning + 9 * 3'600'000);
    Statement count = db.prepare("SELECT COUNT(*) FROM sessions");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 1) << "the five idle ones were removed at the next login";
}

TEST_F(SessionsRig, ARoleChangedMeanwhileHoldsAtOnce) {
    const std::string token = login("anna-password").session->token;
    ASSERT_EQ(users.setRole("anna", Role::Viewer), UserChange::Done);
    // The role is read from the user at each find, not kept from the login.
    EXPECT_EQ(sessions.find(token, kMorning)->role, Role::Viewer);
    ASSERT_EQ(users.add("root", Role::Admin, "root-password", kMorning), UserChange::Done);
    ASSERT_EQ(users.remove("anna"), UserChange::Done);
    // Removing the user ends the session at once.
    EXPECT_FALSE(sessions.find(token, kMorning)) << "a removed user's session ends with the user";
}

TEST_F(SessionsRig, AWrongPasswordIsSlowedTheMoreTheMoreComeFromThatAddress) {
    // The delay is failureDelay times the failures counted from that address: 100, then 200, then
    // 300 ms even for another name.
    EXPECT_EQ(login("wrong").delay, std::chrono::milliseconds(100));
    EXPECT_EQ(login("wrong").delay, std::chrono::milliseconds(200));
    EXPECT_EQ(login("wrong", kMorning, "nobody").delay, std::chrono::milliseconds(300))
        << "counted per address, whatever the name";
    // A new address starts again at one step.
    EXPECT_EQ(login("wrong", kMorning, "anna", "10.0.0.2").delay, std::chrono::milliseconds(100));
    const auto unknown = login("anna-password", kMorning, "nobody", "10.0.0.3");
    // An unknown name gives the same Wrong as a wrong password.
    EXPECT_EQ(unknown.kind, LoginResult::Kind::Wrong) << "an unknown name is no different";
}

TEST_F(SessionsRig, TenFailuresInARowLockTheNameForAQuarterOfAnHour) {
    // The nine failures come from one address at distinct times, and the tenth, from another
    // address, still locks the name.
    for (int i = 1; i <= 9; ++i) ASSERT_EQ(login("wrong", kMorning + i).kind, LoginResult::Kind::Wrong) << i;
    const auto tenth = login("wrong", kMorning + 10, "anna", "10.0.0.9");
    ASSERT_EQ(tenth.kind, LoginResult::Kind::Locked) << "counted per name, from any address";
    // lockedUntil is the tenth failure's time plus fifteen minutes: kMorning + 10 + 900000.
    EXPECT_EQ(tenth.lockedUntil, kMorning + 10 + 15 * 60'000);

    const auto right = login("anna-password", kMorning + 60'000);
    EXPECT_EQ(right.kind, LoginResult::Kind::Locked) << "not even the right password opens a locked name";
    EXPECT_FALSE(right.session);
    // Sixteen minutes on, the lock has run out and the right password logs in.
    EXPECT_EQ(login("anna-password", kMorning + 16 * 60'000).kind, LoginResult::Kind::LoggedIn);
}

TEST_F(SessionsRig, ASuccessStartsTheCountAgain) {
    for (int i = 0; i < 9; ++i) login("wrong", kMorning + i);
    // A success resets the count, so nine more failures stay below ten.
    ASSERT_EQ(login("anna-password", kMorning + 100).kind, LoginResult::Kind::LoggedIn);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(login("wrong", kMorning + 200 + i).kind, LoginResult::Kind::Wrong) << i;
}

TEST_F(SessionsRig, TheLastAdminCannotBeRemovedOrDemoted) {
    ASSERT_EQ(users.add("root", Role::Admin, "root-password", kMorning), UserChange::Done);
    // With root the only admin, removing or demoting it is refused. A second admin lets root be
    // removed.
    EXPECT_EQ(users.remove("root"), UserChange::LastAdmin);
    EXPECT_EQ(users.setRole("root", Role::Viewer), UserChange::LastAdmin);
    ASSERT_EQ(users.add("root2", Role::Admin, "root-password", kMorning), UserChange::Done);
    EXPECT_EQ(users.remove("root"), UserChange::Done);
    // Adding a name that exists is refused even with another role.
    EXPECT_EQ(users.add("root2", Role::Viewer, "whatever-pw", kMorning), UserChange::Exists);
    EXPECT_EQ(users.remove("nobody"), UserChange::NoSuchUser);
}

TEST(UserNames, WhatCannotBeAName) {
    // An empty text from userNameProblem means the name is accepted, and a space inside a name is
    // allowed.
    EXPECT_EQ(userNameProblem("Анна Петрова"), "");
    // Refused here: an empty name, control characters, a leading space, a slash, a C1 control, 65
    // characters and a byte that is not UTF-8.
    for (const std::string& name : {std::string(), std::string("a\x1b[2J"), std::string(" anna"), std::string("a/b"),
                                   std::string("\xC2\x9B" "b"), std::string(65, 'a'), std::string("\xFF")})
        EXPECT_NE(userNameProblem(name), "") << name;
    // Five characters are too short for a password, and eleven are enough.
    EXPECT_NE(passwordProblem("short"), "");
    EXPECT_EQ(passwordProblem("long enough"), "");
}

} // namespace
} // namespace pelunar::hq::test
