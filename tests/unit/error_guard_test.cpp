// The standard error box's text rule and the guard that ends one handler.
#include <gtest/gtest.h>

#include "platform/error.h"
#include "presenters/error_guard.h"
#include "recording_prompts.h"
#include "test_support.h"

namespace pelunar::test {
namespace {

// The cases show the rule: a full stop is added when the last byte sorts above '.', so '/' gets
// one while '-', ')', '!', a space and '\n' do not, Windows-1251 Cyrillic letters count as above,
// and an empty text stays empty.
TEST(StandardErrorText, AFullStopFollowsAnyCharacterAboveIt) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"Cannot open file a.txt", "Cannot open file a.txt."},
        {"Error 5", "Error 5."},
        {"Cannot open file /tmp/", "Cannot open file /tmp/."}, // the slash is just above
        {"Why?", "Why?."},
        {w("Ошибка связи"), w("Ошибка связи.")},
        {"Done.", "Done."},
        {"a -", "a -"}, // the hyphen is just below
        {"Invalid data type for 'DevAdr'", "Invalid data type for 'DevAdr'"},
        {"(x)", "(x)"},
        {"Stop!", "Stop!"},
        {"text ", "text "},
        {"text\n", "text\n"},
    };
    for (const auto& [message, shown] : cases) EXPECT_EQ(standardErrorText(message), shown) << message;
}

TEST(ErrorGuard, AnErrorEndsTheHandlerOnlyAndShowsTheStandardBox) {
    RecordingUserPrompts prompts;
    bool after = false;
    runGuarded(prompts, [&] {
        throw Error(w("Нет файла"));
        // Never reached, because the thrown Error ends the handler; the check on after confirms
        // it.
        after = true;
    });
    // A throw that is not an Error is caught too and shows the box with no text, the second entry.
    runGuarded(prompts, [] { throw 42; });
    // A handler that returns normally shows nothing, so only two boxes are recorded.
    runGuarded(prompts, [] {});
    EXPECT_FALSE(after);
    ASSERT_EQ(prompts.errors.size(), 2u);
    EXPECT_EQ(prompts.errors[0], "PELUNAR|" + w("Нет файла."));
    EXPECT_EQ(prompts.errors[1], "PELUNAR|");
}

TEST(ErrorGuard, AFileNameAsLinuxSpellsItIsShownInTheCoresText) {
    RecordingUserPrompts prompts;
    // The UTF-8 path reaches the box in Windows-1251, with the full stop that the final 't' earns.
    runGuarded(prompts, [] { throw Error("Cannot open file /tmp/Курсы.txt"); });
    ASSERT_EQ(prompts.errors.size(), 1u);
    EXPECT_EQ(prompts.errors[0], "PELUNAR|" + w("Cannot open file /tmp/Курсы.txt."));
}

} // namespace
} // namespace pelunar::test
