#include <oskel/tracking_cv.h>

#include "track_box.h"
#include "vision_test_support.h"

#include <QtTest>

#include <cmath>

namespace {

const QSize frame_size(320, 240);
constexpr int object_side = 40;

QPoint object_position(int frame)
{
    return QPoint(60 + 3 * frame, 80 + int(std::lround(1.5 * frame)));
}

// A textured square gliding over a textured background.
class sequence
{
public:
    sequence()
        : background(textured_picture(frame_size.width(), frame_size.height(), 21))
        , object(textured_picture(object_side, object_side, 22, 12))
    {
    }

    QImage frame(int i) const
    {
        QImage picture = background.copy();
        QPainter painter(&picture);
        painter.drawImage(object_position(i), object);
        return picture;
    }

    QImage background;
    QImage object;
};

bool is_red(QRgb p)
{
    return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0;
}

// The outline of (x, y, w, h), three pixels wide and centred on the box's edge: red one pixel
// either side of the edge, not two pixels out or in. Checked on the middle of each side.
void verify_outline(const QImage& picture, QRect box)
{
    const int mid_x = box.x() + box.width() / 2, mid_y = box.y() + box.height() / 2;
    const int left = box.x(), top = box.y(), right = box.x() + box.width() - 1, bottom = box.y() + box.height() - 1;
    for (int d = -1; d <= 1; ++d) {
        QVERIFY2(is_red(picture.pixel(left + d, mid_y)), "left edge");
        QVERIFY2(is_red(picture.pixel(right + d, mid_y)), "right edge");
        QVERIFY2(is_red(picture.pixel(mid_x, top + d)), "top edge");
        QVERIFY2(is_red(picture.pixel(mid_x, bottom + d)), "bottom edge");
    }
    QVERIFY2(!is_red(picture.pixel(left - 2, mid_y)) && !is_red(picture.pixel(left + 2, mid_y)), "left edge width");
    QVERIFY2(!is_red(picture.pixel(right - 2, mid_y)) && !is_red(picture.pixel(right + 2, mid_y)), "right edge width");
    QVERIFY2(!is_red(picture.pixel(mid_x, top - 2)) && !is_red(picture.pixel(mid_x, top + 2)), "top edge width");
    QVERIFY2(!is_red(picture.pixel(mid_x, bottom - 2)) && !is_red(picture.pixel(mid_x, bottom + 2)), "bottom edge width");
}

} // namespace

class test_tracking_cv : public QObject
{
    Q_OBJECT

    sequence clip;

    bool start(tracking_cv& tracker, int frame = 0)
    {
        const QPoint at = object_position(frame);
        return tracker.update_track_window(clip.frame(frame), at.x(), at.y(), object_side, object_side);
    }

private Q_SLOTS:
    void follows_a_moving_object()
    {
        tracking_cv tracker;
        QVERIFY(start(tracker));
        QVERIFY(tracker.track_started);

        for (int i = 1; i < 60; ++i) {
            const QImage frame = clip.frame(i);
            double x = -1, y = -1, w = -1, h = -1;
            const QImage out = tracker.refresh_frame(frame, x, y, w, h);
            QCOMPARE(out.format(), QImage::Format_RGB888);
            QCOMPARE(out.size(), frame_size);
            // On the object from the first frame on: a tracker that learned the target's look from
            // the next frame instead of the marked one would trail it by the first step, (3, 2).
            const QPoint truth = object_position(i);
            QVERIFY2(qAbs(x - truth.x()) <= 1 && qAbs(y - truth.y()) <= 1,
                     qPrintable(QStringLiteral("frame %1: (%2, %3) instead of (%4, %5)")
                                    .arg(i).arg(x).arg(y).arg(truth.x()).arg(truth.y())));
            QCOMPARE(w, double(object_side));
            QCOMPARE(h, double(object_side));
            verify_outline(out, QRect(int(std::nearbyint(x)), int(std::nearbyint(y)), int(std::nearbyint(w)),
                                      int(std::nearbyint(h))));
            if (QTest::currentTestFailed())
                return;
        }
    }

    // Every returned picture is the frame plus the outline, and a picture the caller still holds is
    // never written again, whether or not the pictures before it were kept.
    void returned_pictures_stay_as_they_were()
    {
        tracking_cv tracker;
        QVERIFY(start(tracker));
        double x = 0, y = 0, w = 0, h = 0;
        QImage kept = tracker.refresh_frame(clip.frame(1), x, y, w, h);
        const QImage kept_copy = kept.copy();
        for (int i = 2; i < 6; ++i) {
            const QImage frame = clip.frame(i);
            const QImage out = tracker.refresh_frame(frame, x, y, w, h);
            QCOMPARE(kept, kept_copy);
            const QImage expected = frame.convertToFormat(QImage::Format_RGB888);
            const QRect band = QRect(int(std::nearbyint(x)), int(std::nearbyint(y)), int(std::nearbyint(w)),
                                     int(std::nearbyint(h))).adjusted(-1, -1, 1, 1);
            for (int py = 0; py < out.height(); ++py)
                for (int px = 0; px < out.width(); ++px) {
                    const bool on_outline = band.contains(px, py) && !band.adjusted(3, 3, -3, -3).contains(px, py);
                    if (on_outline ? !is_red(out.pixel(px, py)) : out.pixel(px, py) != expected.pixel(px, py))
                        QFAIL(qPrintable(QStringLiteral("frame %1, pixel (%2, %3)").arg(i).arg(px).arg(py)));
                }
        }
    }

    // Rounded to the nearest pixel, a value exactly halfway going to the even neighbour.
    void outline_at_rounded_position_data()
    {
        QTest::addColumn<QRectF>("window");
        QTest::addColumn<QRect>("drawn");
        QTest::newRow("nearest") << QRectF(10.4, 20.6, 50.5, 30.2) << QRect(10, 21, 50, 30);
        QTest::newRow("halves to even") << QRectF(11.5, 12.5, 20.5, 21.5) << QRect(12, 12, 20, 22);
        QTest::newRow("halves, down and up") << QRectF(20.5, 31.5, 30.5, 41.5) << QRect(20, 32, 30, 42);
    }

    void outline_at_rounded_position()
    {
        QFETCH(QRectF, window);
        QFETCH(QRect, drawn);
        cv::Mat frame(100, 100, CV_8UC3, cv::Scalar(40, 80, 120));
        draw_track_box(frame, cv::Rect2d(window.x(), window.y(), window.width(), window.height()));
        QImage picture(frame.data, frame.cols, frame.rows, int(frame.step), QImage::Format_BGR888);
        verify_outline(picture, drawn);
    }

    // A frame that does not show the target returns the frame itself and writes no out-parameter;
    // the tracker stays on, so the target is picked up again when it reappears.
    void lost_target_passes_the_frame_through()
    {
        tracking_cv tracker;
        QVERIFY(start(tracker));
        QImage elsewhere(frame_size, QImage::Format_RGB32);
        elsewhere.fill(qRgb(128, 128, 128));
        double x = -7, y = -7, w = -7, h = -7;
        const QImage out = tracker.refresh_frame(elsewhere, x, y, w, h);
        QCOMPARE(out.format(), QImage::Format_RGB32);
        QCOMPARE(out.cacheKey(), elsewhere.cacheKey());
        QCOMPARE(out, elsewhere);
        QCOMPARE(x, -7.0);
        QCOMPARE(y, -7.0);
        QCOMPARE(w, -7.0);
        QCOMPARE(h, -7.0);
        QVERIFY(tracker.track_started);

        const QImage back = tracker.refresh_frame(clip.frame(2), x, y, w, h);
        QCOMPARE(back.format(), QImage::Format_RGB888);
        QVERIFY(qAbs(x - object_position(2).x()) <= 3 && qAbs(y - object_position(2).y()) <= 3);
    }

    // Idle → Tracking → Not started → Tracking → Idle, with refresh_frame drawing only in Tracking.
    void state_table()
    {
        tracking_cv tracker;
        const QImage frame = clip.frame(1);
        double x = -7, y = -7, w = -7, h = -7;
        const auto draws = [&] {
            return tracker.refresh_frame(frame, x, y, w, h).format() == QImage::Format_RGB888;
        };

        // Idle: nothing drawn, nothing written, a null frame changes nothing.
        QVERIFY(!tracker.has_tracker() && !tracker.track_started);
        QCOMPARE(tracker.refresh_frame(frame, x, y, w, h).cacheKey(), frame.cacheKey());
        QCOMPARE(x, -7.0);
        QVERIFY(!tracker.update_track_window(QImage(), 1, 1, 10, 10));
        QVERIFY(!tracker.has_tracker());

        // Tracking.
        QVERIFY(start(tracker));
        QVERIFY(tracker.has_tracker() && tracker.track_started);
        QVERIFY(draws());
        QVERIFY(x != -7.0);

        // Not started: a null frame keeps the tracker but stops the drawing.
        QVERIFY(!tracker.update_track_window(QImage(), 1, 1, 10, 10));
        QVERIFY(tracker.has_tracker() && !tracker.track_started);
        QVERIFY(!draws());
        QVERIFY(tracker.refresh_frame(QImage(), x, y, w, h).isNull());

        // Re-targeting starts again.
        QVERIFY(start(tracker, 1));
        QVERIFY(tracker.track_started);
        QVERIFY(draws());

        // Idle again: the flag stays set but frames pass through.
        tracker.close_track();
        QVERIFY(!tracker.has_tracker() && tracker.track_started);
        QVERIFY(!draws());
        tracker.close_track();
        QVERIFY(!tracker.has_tracker());
    }

    void refused_windows_data()
    {
        QTest::addColumn<QRectF>("window");
        // A click without a drag hands over an empty box.
        QTest::newRow("click") << QRectF(100, 100, 0, 0);
        QTest::newRow("zero width") << QRectF(100, 100, 0, 30);
        QTest::newRow("zero height") << QRectF(100, 100, 30, 0);
        QTest::newRow("under a pixel") << QRectF(100, 100, 0.4, 0.4);
        QTest::newRow("negative size") << QRectF(100, 100, -20, -20);
        QTest::newRow("not a number") << QRectF(qQNaN(), 100, 20, 20);
        QTest::newRow("infinite") << QRectF(100, 100, qInf(), 20);
    }

    void refused_windows()
    {
        QFETCH(QRectF, window);
        tracking_cv tracker;
        QVERIFY(start(tracker));
        log_capture log;
        QVERIFY(!tracker.update_track_window(clip.frame(0), window.x(), window.y(), window.width(), window.height()));
        QVERIFY(log.taken().contains(QStringLiteral("tracker init fail")));
        QVERIFY(!tracker.track_started);
        double x = -7, y = -7, w = -7, h = -7;
        const QImage frame = clip.frame(1);
        QCOMPARE(tracker.refresh_frame(frame, x, y, w, h).cacheKey(), frame.cacheKey());
        QCOMPARE(x, -7.0);
    }

    void frame_formats_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<bool>("tracked");
        QTest::newRow("RGB32") << QImage::Format_RGB32 << true;
        QTest::newRow("ARGB32") << QImage::Format_ARGB32 << true;
        QTest::newRow("RGB888") << QImage::Format_RGB888 << true;
        QTest::newRow("Indexed8, as grey") << QImage::Format_Indexed8 << true;
        QTest::newRow("Grayscale8") << QImage::Format_Grayscale8 << false;
        QTest::newRow("RGB16") << QImage::Format_RGB16 << false;
    }

    void frame_formats()
    {
        QFETCH(QImage::Format, format);
        QFETCH(bool, tracked);
        const QImage first = clip.frame(0).convertToFormat(format);
        const QImage next = clip.frame(1).convertToFormat(format);
        tracking_cv tracker;
        const QPoint at = object_position(0);
        QCOMPARE(tracker.update_track_window(first, at.x(), at.y(), object_side, object_side), tracked);
        double x = -7, y = -7, w = -7, h = -7;
        const QImage out = tracker.refresh_frame(next, x, y, w, h);
        if (!tracked) {
            QCOMPARE(out.cacheKey(), next.cacheKey());
            return;
        }
        QCOMPARE(out.format(), QImage::Format_RGB888);
        QVERIFY(qAbs(x - object_position(1).x()) <= 3 && qAbs(y - object_position(1).y()) <= 3);
    }
};

QTEST_APPLESS_MAIN(test_tracking_cv)
#include "test_tracking_cv.moc"
