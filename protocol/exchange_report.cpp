/*
 * Sends exchange notes to status or link-error displays by kind, and picks the newest status text.
 */
#include "protocol/exchange_report.h"

namespace pelunar {

void showNotes(const ExchangeNotes& notes, const NoteShown& status, const NoteShown& linkError) {
    for (const auto& note : notes) {
        const NoteShown& show = note.kind == ExchangeNote::Kind::Status ? status : linkError;
        // An empty display drops its notes.
        if (show) show(note.text);
    }
}

void showNotes(const ExchangeNotes& notes, StatusLine& status, const NoteShown& linkError) {
    showNotes(notes, [&status](const std::string& text) { status.setText(text); }, linkError);
}

std::string lastStatus(const ExchangeNotes& notes) {
    // Searches from the end; no status note gives an empty string.
    for (auto it = notes.rbegin(); it != notes.rend(); ++it)
        if (it->kind == ExchangeNote::Kind::Status) return it->text;
    return {};
}

} // namespace pelunar
