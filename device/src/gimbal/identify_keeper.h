#pragma once

#include <varnak/identify_object.h>

#include <QList>
#include <QVector>

// Owner of the objects in every recognised-object list that a gimbal_settings object emits. The
// signal carries plain pointers, so the receivers cannot own them (with none they would leak, with
// two they would be freed twice); this keeps them instead and frees a list once it is certainly no
// longer in use: a newer non-empty list has reached the receivers (retire_before) and no copy of
// the list is left anywhere (its shared data is held by this keeper alone).
class identify_keeper
{
public:
    identify_keeper() = default;
    identify_keeper(const identify_keeper &) = delete;
    identify_keeper &operator=(const identify_keeper &) = delete;
    ~identify_keeper(); // frees whatever is still held

    // Takes a non-empty list into keeping; returns its generation.
    quint64 hold(const QList<IdentifyObject *> &list);
    // Frees the lists older than `generation` of which no copy is left outside the keeper.
    void retire_before(quint64 generation);
    int held() const { return lists.size(); }

private:
    struct kept_list
    {
        quint64 generation = 0;
        QList<IdentifyObject *> list; // shares its data with every copy a receiver keeps
    };
    QVector<kept_list> lists;
    quint64 next_generation = 1;
};
