#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "office/outcome.h"
#include "protocol/texts.h"
#include "text/cp1251_literal.h"

namespace pelunar::texts {

// The outcome first and short: the status line of a 274-pixel window shows it whole.
inline constexpr std::string_view kWriteVerified = "Проверено: курсы записаны в табло."_cp1251;

// Another program holds the office's lock: a command waits for it, saying why.
inline constexpr std::string_view kBoardsBusy = "Табло заняты: пишет другая программа"_cp1251;
inline constexpr std::string_view kBoardsBusyGaveUp =
    "Табло заняты другой программой дольше 2 мин.: ничего не сделано."_cp1251;
inline constexpr std::string_view kBoardsWaitStopped = "Остановлено, пока табло были заняты: ничего не сделано."_cp1251;

// "Табло № 3" and its label when the board list gives it another name.
inline std::string boardName(int boardIndex, const std::string& label = {}) {
    std::string name = boardNumberName(boardIndex);
    if (!label.empty() && label != boardNumberText(boardIndex)) name += " (" + label + ")";
    return name;
}

// "Табло № 1", "Табло № 1 и № 2", "Табло № 1, № 2 и № 4".
inline std::string boardsText(const std::vector<int>& boards) {
    std::string text = std::string("Табло"_cp1251);
    for (std::size_t i = 0; i < boards.size(); ++i) {
        if (i > 0) text += i + 1 == boards.size() ? std::string(" и"_cp1251) : std::string(",");
        text += std::string(" № "_cp1251) + boardNumberText(boards[i]);
    }
    return text;
}

inline std::string verifyMismatch(int boardIndex) {
    return boardNumberName(boardIndex) + std::string(" показывает не то, что записано."_cp1251);
}

inline std::string verifyNoReply(int boardIndex) {
    return boardName(boardIndex) + std::string(" не ответило при проверке."_cp1251);
}

// A board of a run whose port did not open, with the system's cause when it gave one:
// "Табло № 5 (Зал): Ошибка связи. Нет такого устройства."
inline std::string boardLinkError(int boardIndex, const std::string& label, PortFault fault,
                                  std::string_view words = {}) {
    return boardName(boardIndex, label) + ": " + withCause(std::string(kLinkErrorText) + ".", fault, ' ', words);
}

// A cause as a part of a sentence: "нет такого устройства" for "Нет такого устройства."
inline std::string causeWords(std::string cause) {
    while (!cause.empty() && cause.back() == '.') cause.pop_back();
    const auto c = static_cast<unsigned char>(cause.empty() ? 0 : cause[0]);
    // Only a word in capitals stays as it is ("COM3", "USB").
    const auto next = static_cast<unsigned char>(cause.size() > 1 ? cause[1] : 0);
    const bool capitals = (next >= 0xC0 && next <= 0xDF) || (next >= 'A' && next <= 'Z');
    if (!capitals && c >= 0xC0 && c <= 0xDF) cause[0] = static_cast<char>(c + 0x20);
    if (!capitals && c >= 'A' && c <= 'Z') cause[0] = static_cast<char>(c + 0x20);
    return cause;
}

// One board's failure, named once, in the error box's list:
// "Табло № 3 (Улица): ошибка связи: нет такого устройства."
inline std::string boardFailure(const BoardResult& r) {
    std::string text = boardName(r.boardIndex, r.label) + ": " + std::string(outcomeWord(r.outcome));
    if (const std::string cause = causeWords(r.cause); !cause.empty()) text += ": " + cause;
    return text + ".";
}

} // namespace pelunar::texts
