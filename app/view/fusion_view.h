#pragma once

#include "fusion_rules.h"

#include <oskel/fusion_blender.h>

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QComboBox;
class QLabel;
class QPushButton;
class QThread;
class decode_thread;
class fusion_align_worker;
class realtime_view;

// The picture mode of the first live view of a dual-sensor camera: the visible stream, the infrared
// stream, or the two fused (the infrared picture with the visible detail blended in). Sits beside the
// view: it takes each stream's pictures as their decode threads deliver them and, in the infrared
// and fusion modes, puts its own picture in the view's place before the view paints.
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
    fusion_view(realtime_view *first, decode_thread *first_stream, decode_thread *second_stream);
    ~fusion_view() override;

    picture_mode chosen() const { return chosen_mode; }
    picture_mode shown() const { return shown_mode; }
    void choose(picture_mode mode);
    // Starts a search unless one runs; false when there is no pair of pictures yet or one runs.
    bool align();
    bool aligned() const { return blender.has_homography(); }
    bool searching() const { return search_running; }
    QString status_text() const;
    // Where the fit in use puts a point of an infrared picture of `infrared_size` in a visible
    // picture of `visible_size`.
    QPointF infrared_to_visible(QPointF at, QSize infrared_size, QSize visible_size) const
    {
        return blender.infrared_to_visible(at, infrared_size, visible_size);
    }

    // Figures for tests and the operator's questions: fused pictures made, fused pictures replaced
    // by a newer one before the view painted them, the last pair's skew, the last search's time and
    // the thread it ran on.
    quint64 fused_pictures = 0;
    quint64 fused_unpainted = 0;
    qint64 last_skew_ms = 0;
    double last_search_ms = 0.0;
    QThread *last_search_thread = nullptr;
    quint64 searches_failed = 0;
    quint64 searches_found = 0;

    QComboBox *mode_box = nullptr;
    QPushButton *align_button = nullptr;
    QLabel *status_label = nullptr;

Q_SIGNALS:
    void shown_changed(picture_mode shown);
    void search_finished(bool found);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void take_visible(const QImage &picture);
    void take_infrared(const QImage &picture);
    void search_answered(quint64 number, bool found, QTransform infrared_to_visible, QSize visible_size,
                         QSize infrared_size, QString failure, double milliseconds, QThread *ran_on);
    void zoom_changed();
    void review();
    void show_status(const QString &text);
    QImage infrared_at_view_size() const;
    bool dual() const;

    QPointer<realtime_view> first;
    QPointer<decode_thread> first_stream;
    QPointer<decode_thread> second_stream;
    fusion_blender blender;
    fusion_align_worker *worker = nullptr;
    picture_mode chosen_mode = picture_mode::visible;
    picture_mode shown_mode = picture_mode::visible;
    QImage visible;
    QImage infrared;
    qint64 visible_decoded_ns = 0;
    qint64 infrared_decoded_ns = 0;
    QElapsedTimer since_infrared;
    bool infrared_seen = false;
    qint64 last_fused_key = 0;
    bool last_fused_painted = true;
    bool search_running = false;
    quint64 search_number = 0;
    QString notice; // the last alignment message, shown until the next one
    QTimer review_timer;
};
