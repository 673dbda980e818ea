// The PC tracker on reduced pictures: how far pictures are reduced for a box, that the box comes
// back in the picture's pixels and follows a moving target, and what a step gives without a target.
#include "reduced_tracker.h"

#include <oskel/tracking_cv.h>

#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

// A smooth, random background (fixed seed) with a textured target whose top-left corner is `at`.
QImage scene(const QSize &size, const QPoint &at, const QSize &target)
{
    static QImage background;
    if (background.size() != size) {
        QImage coarse(size / 16, QImage::Format_RGB32);
        QRandomGenerator random(7);
        for (int y = 0; y < coarse.height(); ++y)
            for (int x = 0; x < coarse.width(); ++x)
                coarse.setPixel(x, y, qRgb(random.bounded(60, 140), random.bounded(60, 140), random.bounded(60, 140)));
        background = coarse.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QImage picture = background.copy();
    QPainter p(&picture);
    const QRect box(at, target);
    p.fillRect(box, QColor(230, 210, 40));
    p.setPen(QPen(QColor(20, 20, 120), 6));
    p.drawEllipse(box.adjusted(8, 8, -8, -8));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.fillRect(QRect(box.topLeft() + QPoint(target.width() / 2, 4), target / 4), QColor(200, 30, 30));
    return picture;
}

} // namespace

class test_reduced_tracker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void reduction_for_a_box_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSizeF>("box");
        QTest::addColumn<QSize>("expected");
        // Up to 40 x 40 pixels the tracker sees every pixel.
        QTest::newRow("small box") << QSize(1280, 720) << QSizeF(30, 30) << QSize(1280, 720);
        QTest::newRow("exactly 40 x 40") << QSize(1280, 720) << QSizeF(40, 40) << QSize(1280, 720);
        QTest::newRow("just above") << QSize(1280, 720) << QSizeF(41, 40) << QSize(640, 360);
        // A sixth of the picture covers 16 times the area: a factor of exactly 4, not 5.
        QTest::newRow("sixth of 720p") << QSize(1280, 720) << QSizeF(1280 / 6.0, 120) << QSize(320, 180);
        QTest::newRow("whole picture, rest dropped") << QSize(1280, 720) << QSizeF(1280, 720) << QSize(53, 30);
        QTest::newRow("no extent") << QSize(1280, 720) << QSizeF(0, 50) << QSize(1280, 720);
        QTest::newRow("no picture") << QSize() << QSizeF(100, 100) << QSize();
    }
    void reduction_for_a_box()
    {
        QFETCH(QSize, picture);
        QFETCH(QSizeF, box);
        QFETCH(QSize, expected);
        QCOMPARE(reduced_tracker::reduced_size(picture, box), expected);
    }

    void smooth_lengths_data()
    {
        QTest::addColumn<double>("length");
        QTest::addColumn<int>("expected");
        QTest::newRow("already smooth") << 50.0 << 50;      // 100 = 2^2 5^2
        QTest::newRow("7 allowed") << 49.0 << 49;           // 98 = 2 7^2
        QTest::newRow("53 prime") << 53.0 << 54;            // 108 = 2^2 3^3
        QTest::newRow("46: 23 twice") << 46.0 << 48;        // 92, 94 refused
        QTest::newRow("fraction rounds up") << 53.3 << 54;
        QTest::newRow("whole length kept") << 40.0000000001 << 40;
        QTest::newRow("tiny") << 0.4 << 1;
    }
    void smooth_lengths()
    {
        QFETCH(double, length);
        QFETCH(int, expected);
        QCOMPARE(reduced_tracker::smooth_length(length), expected);
    }

    // Every reduced pixel is the mean of its square, channel by channel, as a plain loop
    // over the picture gives it; sizes that leave a rest and a picture narrower than the factor.
    void square_average_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("factor");
        QTest::addColumn<int>("format");
        QTest::newRow("2, even") << QSize(64, 36) << 2 << int(QImage::Format_RGB32);
        QTest::newRow("3, rest each way") << QSize(101, 47) << 3 << int(QImage::Format_ARGB32);
        QTest::newRow("24, 720p") << QSize(1280, 720) << 24 << int(QImage::Format_RGB32);
        QTest::newRow("narrower than the factor") << QSize(5, 9) << 8 << int(QImage::Format_RGB32);
        QTest::newRow("RGB888 converted") << QSize(30, 20) << 4 << int(QImage::Format_RGB888);
    }
    void square_average()
    {
        QFETCH(QSize, size);
        QFETCH(int, factor);
        QFETCH(int, format);
        QImage picture(size, QImage::Format_ARGB32);
        QRandomGenerator random(11);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                picture.setPixel(x, y, random.generate() | 0xff000000u); // opaque, as decoded pictures are
        picture = picture.convertToFormat(QImage::Format(format));
        const QImage reference_source = picture.convertToFormat(QImage::Format_ARGB32);

        const QImage reduced = reduced_tracker::square_average(picture, factor);
        QCOMPARE(reduced.size(), QSize(qMax(1, size.width() / factor), qMax(1, size.height() / factor)));
        QCOMPARE(reduced.depth(), 32);
        // Area averaging in fixed point: within one unit of the exact mean.
        const int columns = qMin(factor, size.width());
        const int rows = qMin(factor, size.height());
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x) {
                int sum[4] = {0, 0, 0, 0};
                for (int dy = 0; dy < rows; ++dy)
                    for (int dx = 0; dx < columns; ++dx) {
                        const QRgb p = reference_source.pixel(x * factor + dx, y * factor + dy);
                        sum[0] += qRed(p), sum[1] += qGreen(p), sum[2] += qBlue(p), sum[3] += qAlpha(p);
                    }
                const int area = columns * rows;
                const QRgb got = reduced.pixel(x, y);
                const int want[4] = {(sum[0] + area / 2) / area, (sum[1] + area / 2) / area,
                                     (sum[2] + area / 2) / area, (sum[3] + area / 2) / area};
                const int have[4] = {qRed(got), qGreen(got), qBlue(got),
                                     reduced.hasAlphaChannel() ? qAlpha(got) : want[3]};
                for (int c = 0; c < 4; ++c)
                    if (qAbs(have[c] - want[c]) > 1)
                        QFAIL(qPrintable(QStringLiteral("pixel %1,%2 channel %3: %4, expected %5")
                                             .arg(x).arg(y).arg(c).arg(have[c]).arg(want[c])));
            }
        QCOMPARE(reduced_tracker::square_average(picture, 1).cacheKey(), picture.cacheKey());
    }

    // A large target moving across a 720p picture: the tracker works on reduced pictures, and the
    // box it reports, in the picture's pixels, stays on the target within a few of them.
    void follows_a_moving_target()
    {
        tracking_cv cv;
        reduced_tracker tracker(&cv);
        // Three columns and rows over a whole number of squares, which the reduction drops.
        const QSize size(1283, 723);
        const QSize target(200, 120);
        QPoint at(300, 200);
        QVERIFY(tracker.start(scene(size, at, target), QRectF(QPointF(at), QSizeF(target))));
        QVERIFY(tracker.work_size().width() < size.width() / 2);
        double worst = 0;
        for (int i = 0; i < 40; ++i) {
            at += QPoint(9, 4);
            const QRectF box = tracker.step(scene(size, at, target));
            QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("lost at step %1").arg(i)));
            QCOMPARE(box.size(), QSizeF(target)); // the chosen size, not the tracker's widened one
            worst = qMax(worst, QLineF(box.center(), QRectF(QPointF(at), QSizeF(target)).center()).length());
        }
        qInfo("largest centre error %.2f px", worst);
        QVERIFY2(worst <= 5, qPrintable(QStringLiteral("box off by %1 px").arg(worst)));
    }

    // Without a target, after a refused one and after the tracker was closed: no box.
    void no_target_no_box()
    {
        tracking_cv cv;
        reduced_tracker tracker(&cv);
        const QImage picture = scene(QSize(640, 360), QPoint(100, 100), QSize(80, 60));
        QVERIFY(tracker.step(picture).isEmpty());
        QVERIFY(!tracker.start(picture, QRectF(100, 100, 0, 0)));
        QVERIFY(tracker.step(picture).isEmpty());
        QVERIFY(tracker.start(picture, QRectF(100, 100, 80, 60)));
        QVERIFY(!tracker.step(picture).isEmpty());
        QVERIFY(tracker.step(QImage()).isEmpty());
        cv.close_track();
        QVERIFY(tracker.step(picture).isEmpty());
        reduced_tracker none(nullptr);
        QVERIFY(!none.start(picture, QRectF(100, 100, 80, 60)));
        QVERIFY(none.step(picture).isEmpty());
    }
};

QTEST_GUILESS_MAIN(test_reduced_tracker)
#include "test_reduced_tracker.moc"
