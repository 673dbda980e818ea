#pragma once

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>
#include <QTransform>

// Runs the visible/infrared registration of the fused view on a thread of its own: the search takes
// a good part of a second, which the GUI thread must never spend. One request at a time; each answer
// carries the number of its request so the caller can drop answers it no longer wants.
class fusion_align_worker : public QObject
{
    Q_OBJECT

public:
    fusion_align_worker();
    ~fusion_align_worker() override;

    // Queued to the worker's thread; the answer comes back as `aligned` in the caller's thread.
    // `visible_shape`: the size to search the visible picture at (its stream's proportions; a view
    // stretches its picture, and features do not match across a stretch); empty: as it is.
    void request(quint64 number, const QImage &visible, const QImage &infrared, QSize visible_shape = QSize());

Q_SIGNALS:
    void aligned(quint64 number, bool found, QTransform infrared_to_visible, QSize visible_size,
                 QSize infrared_size, QString failure, double milliseconds, QThread *ran_on);

private:
    // Lives in `thread`; the worker object itself stays with its creator.
    class searcher;
    QThread thread;
    searcher *work = nullptr;
};
