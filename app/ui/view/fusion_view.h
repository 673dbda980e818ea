#pragma once

#include "fusion_rules.h"

#include <oskel/fusion_blender.h>

#include <QElapsedTimer>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>

class QComboBox;
class QLabel;
class QPushButton;
class QThread;
class decode_thread;
class fusion_align_worker;
class realtime_view;
class station_state;

// The picture mode of the first live view of a dual-sensor camera: the visible stream, the infrared
// stream, or the two fused (the infrared picture with the visible detail blended in). Sits beside the
// view: in the infrared and fusion modes it puts its own picture in the place of each visible
// picture, as a last step of the visible stream's decode thread (never on the GUI thread, which
// only paints), so the view gets one picture per visible picture as before.
//
// Fusion pairs each visible picture with the newest infrared one, so the view keeps the visible
// stream's rate; the skew between the two is on the status line. The visible picture is fitted with
// the camera's fixed calibration until the operator asks to align: the search runs once, on a
// worker thread, and its homography stays in use until asked again or the first channel zooms. A
// failed search says so and leaves the fit as it was. When the infrared pictures stop, the view
// shows the visible stream and says why; the chosen mode stays remembered (config.ini) and returns
// when infrared pictures come again.
//
// Input: the gimbal menu's "Picture" selector and "Align" button; keys F (next mode) and L (align).
class fusion_view : public QObject
{
    Q_OBJECT

public:
    // `state` tells whether the camera is a dual one.
    fusion_view(realtime_view *first, decode_thread *first_stream, decode_thread *second_stream,
                const station_state *state);
    ~fusion_view() override;

    picture_mode chosen() const { return chosen_mode; }
    picture_mode shown() const { return shown_mode; }
    void choose(picture_mode mode);
    // Starts a search unless one runs; false when there is no pair of pictures yet or one runs.
    bool align();
    bool aligned() const;
    bool searching() const { return search_running; }
    QString status_text() const;
    // Where the fit in use puts a point of an infrared picture of `infrared_size` in a visible
    // picture of `visible_size`.
    QPointF infrared_to_visible(QPointF at, QSize infrared_size, QSize visible_size) const;

    // Figures for tests and the operator's questions: fused pictures the view got, those of them a
    // newer one replaced before the view painted them, the last pair's skew (how much older the
    // infrared picture was), the last search's time and the thread it ran on.
    quint64 fused_pictures = 0;
    quint64 fused_unpainted = 0;
    qint64 last_skew_ms() const { return skew_ns / 1000000; }
    double last_search_ms = 0.0;
    QThread *last_search_thread = nullptr;
    quint64 searches_failed = 0;
    quint64 searches_found = 0;

    QComboBox *mode_box = nullptr;
    QPushButton *align_button = nullptr;
    QLabel *status_label = nullptr;
    QLabel *mode_label = nullptr;
    QLabel *align_label = nullptr;

Q_SIGNALS:
    void shown_changed(picture_mode shown);
    void search_finished(bool found);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void retranslate();
    // The decode thread's last step on each visible picture.
    QImage replace_picture(const QImage &picture, qint64 decoded_ns);
    QImage newest_infrared(qint64 *decoded_ns) const;
    void take_visible(const QImage &picture);
    void take_infrared(const QImage &picture);
    void search_answered(quint64 number, bool found, QTransform infrared_to_visible, QSize visible_size,
                         QSize infrared_size, QString failure, double milliseconds, QThread *ran_on);
    void zoom_changed();
    void review();
    void show_status(const QString &text);
    bool dual() const;

    QPointer<realtime_view> first;
    QObject *const watched_view; // the same view, for the event filter
    QPointer<decode_thread> first_stream;
    QPointer<decode_thread> second_stream;
    const station_state *const state;
    // Read by the visible stream's decode thread, which outlives neither object.
    decode_thread *infrared_source = nullptr;
    mutable QMutex blend_lock; // guards the blender and the visible picture below
    fusion_blender blender;
    QImage visible;
    QImage infrared_for_view; // as the second view got it, for when the full picture is not kept
    qint64 infrared_for_view_ns = 0;
    // The last fused pictures the step made (cacheKey), to tell them from visible ones in the view.
    std::array<qint64, 4> made_keys{};
    int made_next = 0;
    std::atomic<int> shown_now{int(picture_mode::visible)};
    std::atomic<qint64> skew_ns{0};
    fusion_align_worker *worker = nullptr;
    picture_mode chosen_mode = picture_mode::visible;
    picture_mode shown_mode = picture_mode::visible;
    QElapsedTimer since_infrared;
    bool infrared_seen = false;
    qint64 last_fused_key = 0;
    bool last_fused_painted = true;
    bool search_running = false;
    quint64 search_number = 0;
    QString notice; // the last alignment message, shown for a while
    QElapsedTimer notice_age;
    QTimer review_timer;
};
