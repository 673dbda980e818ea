#include "identify_keeper.h"

identify_keeper::~identify_keeper()
{
    for (const kept_list &kept : qAsConst(lists))
        qDeleteAll(kept.list);
}

quint64 identify_keeper::hold(const QList<IdentifyObject *> &list)
{
    const quint64 generation = next_generation++;
    lists.append({generation, list});
    return generation;
}

void identify_keeper::retire_before(quint64 generation)
{
    for (int i = 0; i < lists.size();) {
        kept_list &kept = lists[i];
        // isDetached: no receiver, queued call or spy holds a copy of this list any more.
        if (kept.generation < generation && kept.list.isDetached()) {
            qDeleteAll(kept.list);
            lists.remove(i);
        } else {
            ++i;
        }
    }
}
