#pragma once
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "link/status_line.h"

namespace pelunar {

// One thing an exchange has for the user: a text for the status line, or the
// "Ошибка связи" report (a box in the window, a line on standard error).
struct ExchangeNote {
    enum class Kind { Status, LinkError };
    Kind kind = Kind::Status;
    // Windows-1251. For a link error, linkErrorText as it was when the port failed.
    std::string text;

    friend bool operator==(const ExchangeNote&, const ExchangeNote&) = default;
};

// What an exchange has for the user, in the order it happened.
using ExchangeNotes = std::vector<ExchangeNote>;

inline ExchangeNote statusNote(std::string text) { return {ExchangeNote::Kind::Status, std::move(text)}; }
inline ExchangeNote linkErrorNote(std::string text) { return {ExchangeNote::Kind::LinkError, std::move(text)}; }

using NoteShown = std::function<void(const std::string& text)>;

// Shows the notes in their order once the exchange is over: each status text through
// `status`, each link error through `linkError`.
void showNotes(const ExchangeNotes& notes, const NoteShown& status, const NoteShown& linkError);
// The same with the status texts on a status line.
void showNotes(const ExchangeNotes& notes, StatusLine& status, const NoteShown& linkError);

// The last status text of the notes, or empty.
std::string lastStatus(const ExchangeNotes& notes);

} // namespace pelunar
