#pragma once

#include <QImage>
#include <QMutex>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class codec;
class image_enhancement;
class image_filtrate;
class reduced_tracker;
class station_state;

// What the operator chose for one live view's pictures: the names are those of the filter and
// enhancement tables ("box_filter", "gaussian_blur", "median_blur", "average_blur"; "histogram",
// "lapras", "log"); any other name, also empty, means none.
struct frame_selection
{
    QString filter_name;
    QString enhance_name;
    bool invert = false;
};

// One decode thread per camera stream: pulls pictures from its codec at the size its view asks for
// (the codec scales while it converts), turns, filters and enhances them as chosen, and sends them
// out (send_img). It is also the video watchdog: a stream that gives no picture for more than 8 s is
// declared lost. It knows no widget: whoever shows the pictures connects send_img and tells the size.
//
// Everything the loop reads from the GUI side (the size and the selections) is a copy given by the GUI
// thread and read under a lock. The receiver gets at most one picture that it has not taken yet: a
// newer one replaces it, so a busy GUI thread never piles up full-size pictures.
//
// While tracking on the PC is on, each picture first goes through the PC tracker, and the picture
// and the box the tracker found on it reach the view together. The tracker step runs beside the
// decode loop on the newest picture, never holding up decoding: pictures that arrive while a step
// runs are replaced (and counted), not queued.
class decode_thread : public QThread
{
    Q_OBJECT

public:
    // A watchdog that fires marks the link lost in `state` (none: nothing to mark).
    decode_thread(codec *source, station_state *state);
    ~decode_thread() override;

    void start_decode();
    // Returns once the loop has ended (at most one decode call, about a second).
    void stop_decode();

    // Selections and the size pictures are wanted at, called in the GUI thread; the loop uses them
    // from the next picture on.
    void set_target_size(const QSize &size);
    void set_filter_name(const QString &name);
    void set_enhance_name(const QString &name);
    void set_invert(bool on);
    frame_selection selection() const;

    // The other stream's thread of a dual camera: a watchdog that fires stops both before the link
    // is marked lost, since afterwards nobody knows any more that a second stream ran.
    void set_partner(decode_thread *other) { partner = other; }
    // The infrared stream of a dual camera: when it alone goes quiet while the partner (the visible
    // stream) still runs, only this thread stops (stream_stopped) and the link stays up.
    void set_secondary(bool on) { secondary = on; }
    // Also keeps the newest picture at the stream's own size (the view's one is then scaled from
    // it): the fused view needs the infrared picture at its resolution, not at the small view's.
    void set_keep_full_pictures(bool on) { keep_full = on; }
    // The newest picture kept so (null when none) and when it was decoded (steady clock, ns).
    QImage latest_full_picture(qint64 *decoded_ns) const;
    // A last step on every picture before the view gets it, run on this thread (or the tracker's):
    // the fused view puts its picture in the visible one's place here, off the GUI thread. Any
    // thread may set it; null: none.
    using picture_step = std::function<QImage(const QImage &picture, qint64 decoded_ns)>;
    void set_picture_step(picture_step step);
    // Seconds without a picture before the stream counts as lost.
    void set_watchdog_limit(int seconds) { watchdog_limit_s = seconds; }

    // The picture as the view gets it: scaled to `size` ignoring the aspect ratio with the fast
    // transformation (nothing to do when the decoder already delivered it at that size), turned by
    // 180 degrees when asked, then filtered, then enhanced. Null when the size is empty or the
    // picture is null.
    static QImage process(const QImage &decoded, const QSize &size, const frame_selection &chosen,
                          image_filtrate &filter, image_enhancement &enhancement);

    // When the decoder produced the picture delivered last (steady clock, ns); for the view's latency
    // figure, read in the GUI thread while send_img is handled or after.
    qint64 decoded_at_ns() const { return delivered_decoded_ns; }

    // The PC tracker that pictures go through while set_tracking is on (not owned; it must outlive
    // the loop). GUI thread.
    void set_pc_tracker(reduced_tracker *tracker);
    // Any thread; takes effect from the next decoded picture.
    void set_tracking(bool on) { tracking = on; }
    // The picture delivered last, when it went through the tracker: its cacheKey (0 otherwise) and
    // the box the tracker found on it, in its pixels (empty when it found none). The view draws the
    // box over the picture, which stays clean for a new selection. GUI thread.
    qint64 tracked_picture_key() const { return delivered_tracked_key; }
    QRectF tracked_box() const { return delivered_box; }
    static qint64 steady_now_ns();

    std::atomic<bool> running{false};
    // Pictures replaced before the view had taken them (the GUI thread was busy, or the tracker was
    // still at work on an earlier one).
    std::atomic<quint64> frames_replaced{0};
    // Pictures that went through the PC tracker.
    std::atomic<quint64> frames_tracked{0};

Q_SIGNALS:
    // One processed picture; emitted in the GUI thread, when the view can take it.
    void send_img(QImage img);
    // The watchdog has stopped this thread and its partner and marked the link lost.
    void video_lost();
    // The watchdog has stopped this secondary stream alone; the partner goes on.
    void stream_stopped();

protected:
    void run() override;

private:
    void hand_over(QImage picture, qint64 decoded_ns, bool tracked, const QRectF &box);
    void track_pictures();
    void deliver_frame();
    void watchdog_fired(quint64 run_number);

    codec *source;
    station_state *const state;
    image_filtrate *filter;
    image_enhancement *enhancement;
    decode_thread *partner = nullptr;
    bool secondary = false;
    std::atomic<bool> keep_full{false};
    std::mutex step_lock;  // guards `step`, held while it runs
    picture_step step;
    std::atomic<int> watchdog_limit_s{8};
    // Counts the starts, so that a watchdog report that arrives after a restart is ignored.
    std::atomic<quint64> run_number{0};

    mutable QMutex lock;  // guards the values below
    frame_selection chosen;
    QSize target;
    QImage pending;
    qint64 pending_decoded_ns = 0;
    bool has_pending = false;
    bool pending_tracked = false;
    QRectF pending_box;
    QImage full_picture;
    qint64 full_decoded_ns = 0;
    qint64 delivered_decoded_ns = 0;  // GUI thread only, like the two below
    qint64 delivered_tracked_key = 0;
    QRectF delivered_box;

    std::atomic<reduced_tracker *> tracker{nullptr};
    std::atomic<bool> tracking{false};
    // The tracker's side of the loop: one picture waiting for it at most.
    std::mutex track_lock;  // guards the values below
    std::condition_variable track_wake;
    QImage track_picture;
    qint64 track_decoded_ns = 0;
    bool track_waiting = false;
    bool track_stop = false;
};
