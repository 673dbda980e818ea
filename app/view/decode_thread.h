#pragma once

#include <QImage>
#include <QMutex>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QThread>

#include <atomic>

class basic_view;
class codec;
class image_enhancement;
class image_filtrate;

// What the operator chose for one live view's pictures: the names are those of the filter and
// enhancement tables ("box_filter", "gaussian_blur", "median_blur", "average_blur"; "histogram",
// "lapras", "log"); any other name, also empty, means none.
struct frame_selection
{
    QString filter_name;
    QString enhance_name;
    bool invert = false;
};

// One decode thread per camera stream: pulls pictures from its codec, scales them to its live view's
// size, turns, filters and enhances them as chosen, and hands them to the view. It is also the video
// watchdog: a stream that gives no picture for more than 8 s is declared lost.
//
// Everything the loop reads from the GUI side (the view's size and the selections) is a copy taken in
// the GUI thread and read under a lock, never a live widget or QString. The view gets at most one
// picture that it has not painted yet: a newer one replaces it, so a busy GUI thread never piles up
// full-size pictures.
class decode_thread : public QThread
{
    Q_OBJECT

public:
    decode_thread(codec *source, basic_view *view);
    ~decode_thread() override;

    void start_decode();
    // Returns once the loop has ended (at most one decode call, about a second).
    void stop_decode();

    // Selections, called in the GUI thread. They also write the view's own fields, so the view and
    // the loop never disagree; a field written directly on the view is picked up at the next
    // delivered picture.
    void set_filter_name(const QString &name);
    void set_enhance_name(const QString &name);
    void set_invert(bool on);
    frame_selection selection() const;

    // The other stream's thread of a dual camera: a watchdog that fires stops both before the link
    // is marked lost, since afterwards nobody knows any more that a second stream ran.
    void set_partner(decode_thread *other) { partner = other; }
    // Seconds without a picture before the stream counts as lost.
    void set_watchdog_limit(int seconds) { watchdog_limit_s = seconds; }

    // The picture as the view gets it: scaled to `size` ignoring the aspect ratio with the fast
    // transformation, turned by 180 degrees when asked, then filtered, then enhanced. Null when the
    // size is empty or the picture is null.
    static QImage process(const QImage &decoded, const QSize &size, const frame_selection &chosen,
                          image_filtrate &filter, image_enhancement &enhancement);

    // When the decoder produced the picture delivered last (steady clock, ns); for the view's latency
    // figure, read in the GUI thread while send_img is handled or after.
    qint64 decoded_at_ns() const { return delivered_decoded_ns; }
    static qint64 steady_now_ns();

    std::atomic<bool> running{false};
    // Pictures replaced before the view had taken them (the GUI thread was busy).
    std::atomic<quint64> frames_replaced{0};

Q_SIGNALS:
    // One processed picture; emitted in the GUI thread, when the view can take it.
    void send_img(QImage img);
    // The watchdog has stopped this thread and its partner and marked the link lost.
    void video_lost();

protected:
    void run() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliver_frame();
    void watchdog_fired(quint64 run_number);
    void take_view_values();

    codec *source;
    QPointer<basic_view> view;
    image_filtrate *filter;
    image_enhancement *enhancement;
    decode_thread *partner = nullptr;
    std::atomic<int> watchdog_limit_s{8};
    // Counts the starts, so that a watchdog report that arrives after a restart is ignored.
    std::atomic<quint64> run_number{0};

    mutable QMutex lock;  // guards the values below
    frame_selection chosen;
    QSize target;
    QImage pending;
    qint64 pending_decoded_ns = 0;
    bool has_pending = false;
    qint64 delivered_decoded_ns = 0;  // GUI thread only
};
