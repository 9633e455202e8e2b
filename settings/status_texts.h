#pragma once
// The reports of the board parameters page. Qt-free: pelunarctl's `settings` and
// `check` commands report in the same words as the dialog.
#include <cstdint>
#include <string>
#include <string_view>

#include "protocol/texts.h"
#include "text/cp1251_literal.h"

namespace pelunar::texts {

inline constexpr std::string_view kShowingBoard = "Параметры табло № "_cp1251;
inline constexpr std::string_view kSavedBoard = "Сохранены параметры табло № "_cp1251;
inline constexpr std::string_view kCheckingConnection = "Проверка подключения."_cp1251;
inline constexpr std::string_view kCheckPassed = "Тест доступа а порту проиден успешно."_cp1251;
inline constexpr std::string_view kCheckFailed = "Ошибка подключения."_cp1251;

} // namespace pelunar::texts
