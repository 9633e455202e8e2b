/*
 * Maps a board selector's state to an index in the board labels, preferring the chosen entry while
 * its label still matches.
 */
#include "presenters/board_choice.h"

#include <algorithm>

namespace pelunar {

int chosenBoardIndex(const TextLines& labels, const BoardSelection& selection) {
    const auto count = static_cast<long long>(labels.size());
    // Bounds are checked before indexing, so -1 or a stale index falls through to the search.
    if (selection.current >= 0 && selection.current < count &&
        labels[static_cast<std::size_t>(selection.current)] == selection.text)
        return selection.current;
    const auto found = std::find(labels.begin(), labels.end(), selection.text);
    return found == labels.end() ? -1 : static_cast<int>(found - labels.begin());
}

} // namespace pelunar
