#include "gui/win32/win32_prompts.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace pelunar::win32 {
namespace {

// The message box of a question: its buttons, and the one that Enter presses is the
// presenter's default.
TEST(Win32Prompts, AQuestionBoxHasTheButtonsAndTheDefaultAsked) {
    struct Case {
        bool withCancel;
        Answer byDefault;
        UINT buttons;
        UINT defaultButton;
    };
    const Case cases[] = {
        {false, Answer::Yes, MB_YESNO, MB_DEFBUTTON1},
        {false, Answer::No, MB_YESNO, MB_DEFBUTTON2},
        {true, Answer::Yes, MB_YESNOCANCEL, MB_DEFBUTTON1},
        {true, Answer::No, MB_YESNOCANCEL, MB_DEFBUTTON2},
        {true, Answer::Cancel, MB_YESNOCANCEL, MB_DEFBUTTON3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cancel " << c.withCancel << ", default " << static_cast<int>(c.byDefault));
        const UINT style = questionStyle(c.withCancel, c.byDefault);
        EXPECT_EQ(style & MB_TYPEMASK, c.buttons);
        EXPECT_EQ(style & MB_DEFMASK, c.defaultButton);
        EXPECT_EQ(style & MB_ICONMASK, static_cast<UINT>(MB_ICONQUESTION));
    }
}

// Closing the box answers Cancel, or No when it has no Cancel button.
TEST(Win32Prompts, TheBoxResultIsTheAnswer) {
    struct Case {
        int result;
        bool withCancel;
        Answer answer;
    };
    const Case cases[] = {
        {IDYES, false, Answer::Yes}, {IDNO, false, Answer::No},       {IDCANCEL, false, Answer::No},
        {IDYES, true, Answer::Yes},  {IDNO, true, Answer::No},        {IDCANCEL, true, Answer::Cancel},
        {0, true, Answer::Cancel},   {0, false, Answer::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "result " << c.result << ", cancel " << c.withCancel);
        EXPECT_EQ(answerOf(c.result, c.withCancel), c.answer);
    }
}

} // namespace
} // namespace pelunar::win32
