#pragma once

// Moving selected entries of a playlist to a new place, as a drag inside
// the shown playlist does it. No widgets; UI thread only.

#include <string>
#include <vector>

namespace library {

struct PlaylistMove {
    bool moved = false;            // false: the entries and selection stay
    std::vector<std::string> entries;
    int firstSelected = 0;         // the moved entries' rows afterwards
    int selectedCount = 0;
};

// Moves the entries at `selected` (ascending row indexes) so that they
// stand, in their old order, directly before the entry at `target`, or at
// the end with `afterLast`. Nothing moves when the selection is empty,
// holds every entry, or the target lies within it (first <= target <=
// last) without `afterLast`.
PlaylistMove MovePlaylistEntries(const std::vector<std::string> &entries, const std::vector<int> &selected,
                                 int target, bool afterLast);

} // namespace library
