/*
 * Walks a list of title ids by index, in list order or through an order shuffled once when the
 * list starts. start() sets the list and puts the index before the first entry; step() moves it
 * and turns it into a list position, and caption() shows it counted from 1.
 */
#include "library/PlayQueue.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace library {

QStringList RandomOrder(int n, QRandomGenerator &generator)
{
    QStringList out;
    if (n <= 0)
        return out;
    std::vector<int> positions(static_cast<size_t>(n));
    std::iota(positions.begin(), positions.end(), 0);
    // Fisher-Yates: every permutation equally likely, no redrawing.
    for (int i = n - 1; i > 0; --i)
        std::swap(positions[size_t(i)], positions[size_t(generator.bounded(i + 1))]);
    out.reserve(n);
    for (int p : positions)
        out.append(QString::number(p));
    return out;
}

void PlayQueue::start(const QString &name, const QStringList &ids, bool random, QRandomGenerator &generator)
{
    m_name = name;
    m_ids = ids;
    m_random = random;
    m_index = -1;
    m_order = random ? RandomOrder(int(ids.size()), generator) : QStringList();
}

void PlayQueue::clear()
{
    m_ids.clear();
    m_order.clear();
    m_random = false;
    m_index = -1;
}

int PlayQueue::step(bool forward)
{
    if (m_ids.isEmpty())
        return -1;
    if (forward) {
        // The index stays on the last entry: with 3 entries it remains 2, so a step back then
        // gives index 1.
        if (m_index >= count() - 1)
            return -1;
        ++m_index;
    } else {
        // From -1, max(-2, 0) lands on the first entry too.
        m_index = std::max(m_index - 1, 0);
    }
    return m_random ? m_order.value(m_index).toInt() : m_index;
}

QString PlayQueue::caption() const
{
    return m_name + QStringLiteral("  (") + (m_random ? QStringLiteral("Random: ") : QString()) +
           QString::number(m_index + 1) + QStringLiteral(" of ") + QString::number(count()) + QStringLiteral(")");
}

QString PlayQueue::hint() const
{
    return QStringLiteral("Playlist = '") + m_name + QStringLiteral("'");
}

} // namespace library
