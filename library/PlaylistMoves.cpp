/*
 * Moves the selected playlist rows as one block to a target row or the end, working on a copy of
 * the entries. A refused request returns that copy unchanged, before the result is marked as
 * moved.
 */
#include "library/PlaylistMoves.h"

#include <algorithm>

namespace library {

PlaylistMove MovePlaylistEntries(const std::vector<std::string> &entries, const std::vector<int> &selected,
                                 int target, bool afterLast)
{
    PlaylistMove result;
    result.entries = entries;
    const int count = int(entries.size());
    const int n = int(selected.size());
    if (n == 0 || n >= count)
        return result;
    for (int row : selected)
        if (row < 0 || row >= count)
            return result;
    // The rows must be ascending and distinct, since the ends serve as lowest and highest.
    const int first = selected.front(), last = selected.back();
    if (!afterLast && (target < 0 || target >= count || (first <= target && target <= last)))
        return result;

    std::vector<std::string> moving;
    for (int row : selected)
        moving.push_back(entries[size_t(row)]);
    std::vector<std::string> &list = result.entries;
    auto eraseSelected = [&] {
        // Highest row first, so the lower ones keep their numbers.
        for (auto it = selected.rbegin(); it != selected.rend(); ++it)
            list.erase(list.begin() + *it);
    };
    if (afterLast) {
        list.insert(list.end(), moving.begin(), moving.end());
        eraseSelected();
        result.firstSelected = count - n;
    } else if (target > last) {
        // Target counts the old rows, so insert first: in A B C D, row 0 to target 2 gives B A C
        // D, first selected 1.
        list.insert(list.begin() + target, moving.begin(), moving.end());
        eraseSelected();
        result.firstSelected = target - n;
    } else {
        eraseSelected();
        list.insert(list.begin() + target, moving.begin(), moving.end());
        result.firstSelected = target;
    }
    result.moved = true;
    result.selectedCount = n;
    return result;
}

} // namespace library
