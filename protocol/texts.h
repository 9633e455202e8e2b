#pragma once
#include <string_view>

#include "text/cp1251_literal.h"

namespace pelunar::texts {

// Reports of the three exchanges on the status line (Windows-1251).
inline constexpr std::string_view kWriteDone = "Передача курсов валюты в табло завершена. "_cp1251;
inline constexpr std::string_view kReadDone = "Прием завершен. "_cp1251;
inline constexpr std::string_view kClockDone = "Предача времени и даты в табло завершена."_cp1251;

// The error box shown when a board's port cannot be opened.
inline constexpr std::string_view kLinkErrorCaption = "Error"_cp1251;
inline constexpr std::string_view kLinkErrorText = "Ошибка связи"_cp1251;

} // namespace pelunar::texts
