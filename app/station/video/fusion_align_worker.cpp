#include "fusion_align_worker.h"

#include <oskel/fusion_alignment.h>

#include <QElapsedTimer>
#include <QMetaObject>

class fusion_align_worker::searcher : public QObject
{
public:
    explicit searcher(fusion_align_worker *owner)
        : owner(owner)
    {
    }

    void run(quint64 number, const QImage &visible, const QImage &infrared, QSize shape)
    {
        QElapsedTimer clock;
        clock.start();
        const QImage searched = shape.isEmpty() || shape == visible.size()
                                    ? visible
                                    : visible.scaled(shape, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const fusion_alignment::outcome found = fusion_alignment::align(searched, infrared);
        const double ms = clock.nsecsElapsed() / 1e6;
        // Emitted from this thread: the connection to the caller is queued.
        Q_EMIT owner->aligned(number, found.found, found.infrared_to_visible, found.visible_size,
                              found.infrared_size, found.failure, ms, QThread::currentThread());
    }

private:
    fusion_align_worker *owner;
};

fusion_align_worker::fusion_align_worker()
{
    qRegisterMetaType<QThread *>("QThread*");
    thread.setObjectName(QStringLiteral("fusion alignment"));
    work = new searcher(this);
    work->moveToThread(&thread);
    connect(&thread, &QThread::finished, work, &QObject::deleteLater);
    thread.start(QThread::LowPriority);
}

fusion_align_worker::~fusion_align_worker()
{
    // A search under way finishes first (under a second); its answer is then not delivered, as
    // this object is gone.
    thread.quit();
    thread.wait();
}

void fusion_align_worker::request(quint64 number, const QImage &visible, const QImage &infrared, QSize visible_shape)
{
    // The pictures are shared, not copied: nobody writes to a delivered picture.
    searcher *target = work;
    QMetaObject::invokeMethod(
        work, [target, number, visible, infrared, visible_shape] { target->run(number, visible, infrared, visible_shape); },
        Qt::QueuedConnection);
}
