#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "text/decimal_text.h"
#include "platform/serial_port.h"
#include "text/cp1251_literal.h"

namespace pelunar::texts {

// Reports of the three exchanges on the status line (Windows-1251).
inline constexpr std::string_view kWriteDone = "Передача курсов валюты в табло завершена. "_cp1251;
inline constexpr std::string_view kReadDone = "Прием завершен. "_cp1251;
inline constexpr std::string_view kClockDone = "Предача времени и даты в табло завершена."_cp1251;

// The error box shown when a board's port cannot be opened or stops taking bytes.
inline constexpr std::string_view kLinkErrorCaption = "Error"_cp1251;
inline constexpr std::string_view kLinkErrorText = "Ошибка связи"_cp1251;

// A board as the user counts it: index + 1, so no board chosen reads as number 0.
inline std::string boardNumberText(std::int32_t boardIndex) {
    return decimalText(static_cast<std::int64_t>(boardIndex) + 1);
}

// "Табло № 3": a board as every report names it.
inline std::string boardNumberName(std::int32_t boardIndex) {
    return std::string("Табло № "_cp1251) + boardNumberText(boardIndex);
}

// A read that did not end with the end marker: the table may still show old rates, or
// new ones only in part, and the cashier has to know.
inline std::string noReplyText(std::int32_t boardIndex) {
    return boardNumberName(boardIndex) + std::string(" не ответило."_cp1251);
}
inline std::string cutReplyText(std::int32_t boardIndex, int valuesReceived) {
    return std::string("Ответ табло № "_cp1251) + boardNumberText(boardIndex) +
           std::string(" оборван: принято "_cp1251) + decimalText(valuesReceived) +
           std::string(" значений."_cp1251);
}

// What the system said when a port did not open; empty when it said nothing useful.
constexpr std::string_view portFaultText(PortFault fault) {
    switch (fault) {
    case PortFault::NoDevice: return "Нет такого устройства."_cp1251;
    case PortFault::NoPermission:
        return "Нет прав на порт: добавьте пользователя в группу dialout."_cp1251;
    case PortFault::Busy: return "Порт занят другой программой."_cp1251;
    case PortFault::NotAPort: return "Это не последовательный порт."_cp1251;
    case PortFault::None:
    case PortFault::Other: break;
    }
    return {};
}

// Why a port did not open: our words for a fault we know, else the system's own words
// (`words`, Windows-1251) as a sentence; empty when there are none.
inline std::string portCause(PortFault fault, std::string_view words = {}) {
    if (const auto known = portFaultText(fault); !known.empty()) return std::string(known);
    std::string said(words);
    while (!said.empty() && (said.back() == ' ' || said.back() == '.' || said.back() == '\r' || said.back() == '\n'))
        said.pop_back();
    if (said.empty()) return {};
    return said + ".";
}

// A failure text with the system's cause, when there is one: on a line of its own in a
// box or a terminal, after a blank on the one-line status line.
inline std::string withCause(std::string_view text, PortFault fault, char separator = '\n',
                             std::string_view words = {}) {
    std::string out(text);
    if (const auto cause = portCause(fault, words); !cause.empty()) {
        out += separator;
        out += cause;
    }
    return out;
}

} // namespace pelunar::texts
