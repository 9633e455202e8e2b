#pragma once
#include <string>
#include <string_view>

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

inline std::string verifyMismatch(int boardIndex) {
    return boardNumberName(boardIndex) + std::string(" показывает не то, что записано."_cp1251);
}

inline std::string verifyNoReply(int boardIndex) {
    return boardName(boardIndex) + std::string(" не ответило при проверке."_cp1251);
}

// A board of a run whose port did not open, with the system's cause when it gave one:
// "Табло № 5 (Зал): Ошибка связи. Нет такого устройства."
inline std::string boardLinkError(int boardIndex, const std::string& label, PortFault fault) {
    return boardName(boardIndex, label) + ": " + withCause(std::string(kLinkErrorText) + ".", fault, ' ');
}

} // namespace pelunar::texts
