#include "decode_thread.h"

#include "reduced_tracker.h"
#include "station_state.h"
#include "video_watchdog.h"

#include <oskel/image_enhancement.h>
#include <oskel/image_filtrate.h>
#include <varnak/codec.h>
#include <varnak/device_codes.h>

#include <QDebug>
#include <QLoggingCategory>
#include <QMutexLocker>

#include <chrono>

namespace {

// Whole seconds of a clock that no change of the wall clock moves.
qint64 whole_seconds()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A codec that is not connected fails at once; after this many failures in a row the loop rests
// between attempts instead of spinning a core until the watchdog fires. A connected stream fails
// that often in a row only when it has stalled, and then a short rest costs nothing.
constexpr int failures_before_rest = 20;
constexpr int rest_ms = 10;

} // namespace

decode_thread::decode_thread(codec *source_, station_state *state_)
    : source(source_)
    , state(state_)
    , filter(new image_filtrate)
    , enhancement(new image_enhancement)
{
}

decode_thread::~decode_thread()
{
    if (isRunning())
        stop_decode();
    delete filter;
    delete enhancement;
}

void decode_thread::start_decode()
{
    qDebug("start decode thread");
    ++run_number;
    running = true;
    start(QThread::InheritPriority);
}

void decode_thread::stop_decode()
{
    qDebug("stop decode thread");
    running = false;
    quit();
    wait();
}

void decode_thread::set_pc_tracker(reduced_tracker *tracker_)
{
    tracker = tracker_;
}

void decode_thread::set_filter_name(const QString &name)
{
    QMutexLocker locked(&lock);
    chosen.filter_name = name;
}

void decode_thread::set_enhance_name(const QString &name)
{
    QMutexLocker locked(&lock);
    chosen.enhance_name = name;
}

void decode_thread::set_invert(bool on)
{
    QMutexLocker locked(&lock);
    chosen.invert = on;
}

frame_selection decode_thread::selection() const
{
    QMutexLocker locked(&lock);
    return chosen;
}

void decode_thread::set_target_size(const QSize &size)
{
    QMutexLocker locked(&lock);
    target = size;
}

QImage decode_thread::process(const QImage &decoded, const QSize &size, const frame_selection &chosen,
                              image_filtrate &filter, image_enhancement &enhancement)
{
    if (decoded.isNull() || size.isEmpty())
        return QImage();
    QImage picture = decoded.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (picture.isNull())
        return picture;
    if (chosen.invert)
        picture = picture.mirrored(true, true);

    const QString &f = chosen.filter_name;
    if (f == QLatin1String("box_filter"))
        picture = filter.image_boxFilter(picture);
    else if (f == QLatin1String("gaussian_blur"))
        picture = filter.image_gaussianBlur(picture);
    else if (f == QLatin1String("median_blur"))
        picture = filter.image_medianBlur(picture);
    else if (f == QLatin1String("average_blur"))
        picture = filter.image_blur(picture);

    const QString &e = chosen.enhance_name;
    if (e == QLatin1String("histogram"))
        picture = enhancement.image_enhancement_histogram(picture);
    else if (e == QLatin1String("lapras"))
        picture = enhancement.image_enhancement_lapras(picture);
    else if (e == QLatin1String("log"))
        picture = enhancement.image_enhancement_log(picture);
    return picture;
}

qint64 decode_thread::steady_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void decode_thread::run()
{
    video_watchdog watchdog(whole_seconds(), watchdog_limit_s);
    const quint64 this_run = run_number;
    int failures = 0;
    {
        std::lock_guard<std::mutex> locked(track_lock);
        track_stop = false;
        track_waiting = false;
        track_picture = QImage();
    }
    // Started with the first picture to track, ended with the loop.
    std::thread track_worker;
    struct stop_worker
    {
        decode_thread *self;
        std::thread &worker;
        ~stop_worker()
        {
            if (!worker.joinable())
                return;
            {
                std::lock_guard<std::mutex> locked(self->track_lock);
                self->track_stop = true;
            }
            self->track_wake.notify_one();
            worker.join();
        }
    } stop_tracking{this, track_worker};

    while (running) {
        QSize size;
        frame_selection now;
        {
            QMutexLocker locked(&lock);
            size = target;
            now = chosen;
        }
        // The decoder scales while it converts; a picture decoded before a resize still comes at
        // the old size and is scaled below.
        const bool full = keep_full;
        if (source)
            source->set_picture_size(full ? 0 : size.width(), full ? 0 : size.height());
        const bool picture = source && source->decodeVideo();
        if (watchdog.expired(picture, whole_seconds())) {
            running = false;
            qDebug("stop decode thread");
            // Stopping the other stream and marking the link lost belong to the GUI thread: done here,
            // the connection worker could reconnect while the other thread still decodes.
            QMetaObject::invokeMethod(this, [this, this_run] { watchdog_fired(this_run); }, Qt::QueuedConnection);
            break;
        }
        if (!picture) {
            if (++failures >= failures_before_rest)
                msleep(rest_ms);
            continue;
        }
        failures = 0;
        const qint64 decoded_ns = steady_now_ns();
        const QImage decoded = source->get_decode_image();
        if (full) {
            QMutexLocker locked(&lock);
            full_picture = decoded;
            full_decoded_ns = decoded_ns;
        }
        QImage processed = process(decoded, size, now, *filter, *enhancement);
        if (processed.isNull())
            continue;
        if (tracking && tracker) {
            if (!track_worker.joinable())
                track_worker = std::thread([this] { track_pictures(); });
            {
                std::lock_guard<std::mutex> locked(track_lock);
                if (track_waiting)
                    ++frames_replaced;
                track_picture = std::move(processed);
                track_decoded_ns = decoded_ns;
                track_waiting = true;
            }
            track_wake.notify_one();
            continue;
        }
        hand_over(std::move(processed), decoded_ns, false, QRectF());
    }
}

void decode_thread::track_pictures()
{
    for (;;) {
        QImage picture;
        qint64 decoded_ns = 0;
        {
            std::unique_lock<std::mutex> locked(track_lock);
            track_wake.wait(locked, [this] { return track_waiting || track_stop; });
            if (track_stop)
                return;
            picture = std::move(track_picture);
            track_picture = QImage();
            decoded_ns = track_decoded_ns;
            track_waiting = false;
        }
        reduced_tracker *t = tracker;
        if (!t)
            continue;
        const QRectF box = t->step(picture);
        ++frames_tracked;
        hand_over(std::move(picture), decoded_ns, true, box);
    }
}

// One line per picture replaced before the GUI thread took it, with the time since the replaced one was
// decoded: a few milliseconds for two pictures of one network burst, a frame interval or more for a
// GUI thread that fell behind. Off by default ("tervane.video.replaced.debug=true").
Q_LOGGING_CATEGORY(replaced_log, "tervane.video.replaced", QtInfoMsg)

void decode_thread::set_picture_step(picture_step next)
{
    std::lock_guard<std::mutex> locked(step_lock);
    step = std::move(next);
}

void decode_thread::hand_over(QImage picture, qint64 decoded_ns, bool tracked, const QRectF &box)
{
    {
        std::lock_guard<std::mutex> locked(step_lock);
        if (step) {
            QImage replaced = step(picture, decoded_ns);
            if (!replaced.isNull())
                picture = std::move(replaced);
        }
    }
    bool post = false;
    {
        QMutexLocker locked(&lock);
        post = !has_pending;
        if (has_pending) {
            ++frames_replaced;
            qCDebug(replaced_log, "picture replaced unseen %.1f ms after it was decoded",
                    (decoded_ns - pending_decoded_ns) / 1e6);
        }
        pending = std::move(picture);
        pending_decoded_ns = decoded_ns;
        pending_tracked = tracked;
        pending_box = box;
        has_pending = true;
    }
    if (post)
        QMetaObject::invokeMethod(this, [this] { deliver_frame(); }, Qt::QueuedConnection);
}

// One line per picture sent out: shows that pictures really decode (soak runs enable it
// with QT_LOGGING_RULES="tervane.video.picture.debug=true"); off by default.
Q_LOGGING_CATEGORY(picture_log, "tervane.video.picture", QtInfoMsg)

void decode_thread::deliver_frame()
{
    QImage picture;
    {
        QMutexLocker locked(&lock);
        if (!has_pending)
            return;
        picture = std::move(pending);
        pending = QImage();
        has_pending = false;
        delivered_decoded_ns = pending_decoded_ns;
        delivered_tracked_key = pending_tracked ? picture.cacheKey() : 0;
        delivered_box = pending_box;
    }
    qCDebug(picture_log, "picture %dx%d", picture.width(), picture.height());
    Q_EMIT send_img(picture);
}

QImage decode_thread::latest_full_picture(qint64 *decoded_ns) const
{
    QMutexLocker locked(&lock);
    if (decoded_ns)
        *decoded_ns = full_decoded_ns;
    return full_picture;
}

void decode_thread::watchdog_fired(quint64 fired_run)
{
    // Started again since the report was sent: the link is already being dealt with.
    if (fired_run != run_number)
        return;
    wait();
    if (secondary && partner && partner->isRunning()) {
        qDebug("second stream stopped; the first stream goes on");
        Q_EMIT stream_stopped();
        return;
    }
    if (partner && partner->isRunning())
        partner->stop_decode();
    if (state) {
        state->set_video_connected(false);
        state->set_camera_type(camera_type_none);
    }
    Q_EMIT video_lost();
}
