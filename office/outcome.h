#pragma once
#include <string>
#include <string_view>

#include "text/cp1251_literal.h"

namespace pelunar {

// How one board's exchange ended, in the words the journal and every report use.
enum class Outcome {
    Done,      // выполнено
    LinkError, // ошибка связи: the port did not open
    NoReply,   // нет ответа: no complete reply to a read
    Mismatch,  // не совпадает: the board holds other rates than were written
    Refused,   // отклонено: the checks stopped the write
    Skipped,   // пропущено: the board was never set up
    Interrupted, // прервано: a stop request came before the board was reached, or cut
                 // its exchange short
};

constexpr std::string_view outcomeWord(Outcome outcome) {
    switch (outcome) {
    case Outcome::Done: return "выполнено"_cp1251;
    case Outcome::LinkError: return "ошибка связи"_cp1251;
    case Outcome::NoReply: return "нет ответа"_cp1251;
    case Outcome::Mismatch: return "не совпадает"_cp1251;
    case Outcome::Refused: return "отклонено"_cp1251;
    case Outcome::Skipped: return "пропущено"_cp1251;
    case Outcome::Interrupted: return "прервано"_cp1251;
    }
    return {};
}

// A board that ended so has not taken its rates for a reason another try may mend: the
// port, the line, the board itself, or a stop request that kept it from them.
constexpr bool owesAnotherTry(Outcome outcome) {
    return outcome == Outcome::LinkError || outcome == Outcome::NoReply || outcome == Outcome::Mismatch ||
           outcome == Outcome::Interrupted;
}

// One board's share of an exchange: which board, how it ended, and a sentence for the
// user when there is more to say (Windows-1251).
struct BoardResult {
    int boardIndex = 0;
    std::string label;
    Outcome outcome = Outcome::Done;
    std::string detail;
    // Why, without the board's name, when the detail has more to say than the outcome:
    // the system's words, the check that refused it (Windows-1251).
    std::string cause{};
};

} // namespace pelunar
