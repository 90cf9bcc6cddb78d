#pragma once

// The play queue: the title ids of the list that plays, walked in list
// order or in a random permutation. A plain record the player panel shows;
// UI thread only.

#include <QRandomGenerator>
#include <QString>
#include <QStringList>

namespace library {

// A random permutation of 0 .. n-1 as decimal texts (empty for n <= 0):
// entry k is the queue position played k-th. A shuffle, so it takes n - 1
// draws whatever the generator gives.
QStringList RandomOrder(int n, QRandomGenerator &generator);

class PlayQueue {
public:
    // Takes over a list to play: its name ("Database" for the catalogue),
    // its ids in list order, and whether it plays at random. The position is
    // before the first entry.
    void start(const QString &name, const QStringList &ids, bool random, QRandomGenerator &generator);
    // Forgets the list.
    void clear();

    // Moves one entry on (forward) or back and gives the list position of
    // the entry to play then, or -1 when the queue is over: it was empty,
    // or forward from its last entry. Back from the first entry stays there.
    [[nodiscard]] int step(bool forward);

    bool isEmpty() const { return m_ids.isEmpty(); }
    int count() const { return int(m_ids.size()); }
    const QString &name() const { return m_name; }
    const QStringList &ids() const { return m_ids; }
    const QStringList &order() const { return m_order; }
    bool random() const { return m_random; }
    // -1 before the first entry.
    int index() const { return m_index; }
    // The id at a list position.
    QString idAt(int position) const { return m_ids.value(position); }

    // "<name>  (3 of 5)" or "<name>  (Random: 3 of 5)" for a plain-text
    // label; and the label's hint.
    QString caption() const;
    QString hint() const;

private:
    QString m_name;
    QStringList m_ids;
    QStringList m_order;
    bool m_random = false;
    int m_index = -1;
};

} // namespace library
