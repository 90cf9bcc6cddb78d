/*
 * Checks how MovePlaylistEntries reorders a list: it takes the entries, the selected positions and
 * a drop place, and gives back the new order with the start and size of the moved block.
 */
#include "library/PlaylistMoves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using library::MovePlaylistEntries;

TEST(PlaylistMoves, EachDropPlaceGivesItsOrderAndSelection)
{
    const std::vector<std::string> list = {"a", "b", "c", "d", "e"};
    struct Case {
        const char *what;
        std::vector<int> selected;
        int target;
        bool afterLast;
        bool moved;
        std::vector<std::string> order;
        int first;
    };
    // The target counts positions before the move: with 0 and 2 selected and target 4, both leave
    // from ahead of it, so the block starts at 4 - 2 = 2. A refused move gives the list back in
    // its old order.
    const Case cases[] = {
        {"before the first", {2, 3}, 0, false, true, {"c", "d", "a", "b", "e"}, 0},
        {"after the last", {0, 2}, 4, false, true, {"b", "d", "a", "c", "e"}, 2},
        {"after the end", {0, 1}, 4, true, true, {"c", "d", "e", "a", "b"}, 3},
        {"inside the selection", {1, 3}, 2, false, false, list, 0},
        {"on the first selected", {1, 3}, 1, false, false, list, 0},
        {"every entry", {0, 1, 2, 3, 4}, 0, true, false, list, 0},
        {"nothing selected", {}, 2, false, false, list, 0},
        {"a target outside the list", {0}, 7, false, false, list, 0},
        {"duplicates keep their positions", {0}, 3, false, true, {"b", "c", "a", "d", "e"}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto move = MovePlaylistEntries(list, c.selected, c.target, c.afterLast);
        EXPECT_EQ(move.moved, c.moved);
        EXPECT_EQ(move.entries, c.order);
        if (c.moved) {
            EXPECT_EQ(move.firstSelected, c.first);
            EXPECT_EQ(move.selectedCount, int(c.selected.size()));
        }
    }
    // The same title twice moves by position, not by id.
    const auto twice = MovePlaylistEntries({"x", "y", "x"}, {2}, 0, false);
    // Moving the first "x" instead would leave x, y, x.
    EXPECT_EQ(twice.entries, (std::vector<std::string>{"x", "x", "y"}));
}
