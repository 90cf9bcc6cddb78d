/*
 * Checks the play queue without playing anything: random orders, steps in both directions, and the
 * caption and hint texts. A queue is filled by start and stands before its first entry; each step
 * then moves it and returns the list position to play, or -1 when there is none. The generators
 * have fixed seeds, so a failure can be repeated.
 */
#include "library/PlayQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using library::PlayQueue;
using library::RandomOrder;

namespace {

// The ids start at 100 so that an id returned in place of a list position would show up at once.
QStringList ids(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out.append(QString::number(100 + i));
    return out;
}

// The list positions a queue plays, stepping forward to its end.
std::vector<int> playAll(PlayQueue &queue)
{
    std::vector<int> out;
    // The cap of 1000 keeps a queue that never returns -1 from hanging the test.
    for (int p; (p = queue.step(true)) >= 0 && out.size() < 1000;)
        out.push_back(p);
    return out;
}

} // namespace

TEST(RandomOrderTest, IsAPermutationOfEveryPositionForAnySeed)
{
    for (int n : {1, 2, 3, 7, 50}) {
        for (quint32 seed = 1; seed <= 20; ++seed) {
            QRandomGenerator generator(seed);
            const QStringList order = RandomOrder(n, generator);
            std::vector<int> positions;
            for (const QString &p : order)
                positions.push_back(p.toInt());
            // Once sorted, a permutation of n positions reads 0 to n-1, which rules out repeats
            // and gaps together: 2, 0, 1 becomes 0, 1, 2.
            std::sort(positions.begin(), positions.end());
            std::vector<int> expected(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i)
                expected[size_t(i)] = i;
            EXPECT_EQ(positions, expected) << "n " << n << " seed " << seed;
        }
    }
    QRandomGenerator generator(1);
    // A count of zero or below gives an empty order.
    EXPECT_TRUE(RandomOrder(0, generator).isEmpty());
    EXPECT_TRUE(RandomOrder(-3, generator).isEmpty());
}

TEST(RandomOrderTest, DifferentSeedsGiveDifferentOrders)
{
    QRandomGenerator a(1), b(2);
    EXPECT_NE(RandomOrder(20, a), RandomOrder(20, b));
}

TEST(PlayQueueTest, InOrderPlaysEachEntryThenEnds)
{
    QRandomGenerator generator(1);
    PlayQueue queue;
    queue.start(QStringLiteral("Database"), ids(3), false, generator);
    EXPECT_EQ(queue.index(), -1);
    EXPECT_EQ(playAll(queue), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(queue.index(), 2) << "the end leaves the queue at its last entry";
    EXPECT_EQ(queue.caption(), QStringLiteral("Database  (3 of 3)"));
}

TEST(PlayQueueTest, RandomPlaysEveryEntryOnceAndCountsBehindRandom)
{
    QRandomGenerator generator(7);
    PlayQueue queue;
    queue.start(QStringLiteral("Database"), ids(5), true, generator);
    std::vector<int> played;
    std::vector<QString> captions;
    for (int p; (p = queue.step(true)) >= 0;) {
        played.push_back(p);
        // The caption counts the current entry, so it has to be read after each step.
        captions.push_back(queue.caption());
    }
    // A copy is sorted because the last loop still needs the order of playing.
    std::vector<int> sorted = played;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 3, 4}));
    ASSERT_EQ(captions.size(), 5u);
    EXPECT_EQ(captions[0], QStringLiteral("Database  (Random: 1 of 5)"));
    EXPECT_EQ(captions[4], QStringLiteral("Database  (Random: 5 of 5)"));
    // The order played is the permutation recorded.
    for (size_t k = 0; k < played.size(); ++k)
        EXPECT_EQ(queue.order()[qsizetype(k)].toInt(), played[k]);
}

TEST(PlayQueueTest, StepsAtBothEnds)
{
    struct Case {
        const char *what;
        int entries;
        std::vector<bool> steps; // true forward
        std::vector<int> expected;
    } cases[] = {
        {"back before the first entry plays the first", 3, {false}, {0}},
        {"back on the first entry plays it again", 3, {true, false, false}, {0, 0, 0}},
        {"back goes one entry back", 3, {true, true, true, false}, {0, 1, 2, 1}},
        {"forward on the last entry ends", 2, {true, true, true}, {0, 1, -1}},
        {"a queue of one ends after it", 1, {true, true}, {0, -1}},
        {"an empty queue is over at once", 0, {true, false}, {-1, -1}},
    };
    for (const Case &c : cases) {
        QRandomGenerator generator(1);
        PlayQueue queue;
        queue.start(QStringLiteral("L"), ids(c.entries), false, generator);
        // One queue takes all the steps of a case, so each result depends on the position left by
        // the step before.
        std::vector<int> got;
        for (bool forward : c.steps)
            got.push_back(queue.step(forward));
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST(PlayQueueTest, CaptionAndHintShowTheNameAsItIs)
{
    QRandomGenerator generator(1);
    PlayQueue queue;
    // Qt widgets can read an ampersand as a shortcut mark, so the name holds a double and a single
    // one; both must come through unchanged.
    queue.start(QStringLiteral("Rock && Roll & more"), ids(1), false, generator);
    (void)queue.step(true);
    EXPECT_EQ(queue.caption(), QStringLiteral("Rock && Roll & more  (1 of 1)"));
    EXPECT_EQ(queue.hint(), QStringLiteral("Playlist = 'Rock && Roll & more'"));
}
