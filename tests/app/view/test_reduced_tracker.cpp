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
        // Up to the work area the tracker sees every pixel.
        QTest::newRow("small box") << QSize(1280, 720) << QSizeF(48, 48) << QSize(1280, 720);
        QTest::newRow("exactly the work area") << QSize(1280, 720) << QSizeF(64, 36) << QSize(1280, 720);
        // A sixth of the picture: reduced by sqrt(64*36 / (213.33*120)) = 0.3.
        QTest::newRow("sixth of 720p") << QSize(1280, 720) << QSizeF(1280 / 6.0, 120) << QSize(384, 216);
        QTest::newRow("whole picture") << QSize(1280, 720) << QSizeF(1280, 720) << QSize(64, 36);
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

    // A large target moving across a 720p picture: the tracker works on reduced pictures, and the
    // box it reports, in the picture's pixels, stays on the target within a few of them.
    void follows_a_moving_target()
    {
        tracking_cv cv;
        reduced_tracker tracker(&cv);
        const QSize size(1280, 720);
        const QSize target(200, 120);
        QPoint at(300, 200);
        QVERIFY(tracker.start(scene(size, at, target), QRectF(QPointF(at), QSizeF(target))));
        QVERIFY(tracker.work_size().width() < size.width() / 2);
        double worst = 0;
        for (int i = 0; i < 40; ++i) {
            at += QPoint(9, 4);
            const QRectF box = tracker.step(scene(size, at, target));
            QVERIFY2(!box.isEmpty(), qPrintable(QStringLiteral("lost at step %1").arg(i)));
            // The tracker keeps the box's size in its own whole pixels: a few of the picture's.
            QVERIFY(qAbs(box.width() - target.width()) <= 4 && qAbs(box.height() - target.height()) <= 4);
            worst = qMax(worst, QLineF(box.center(), QRectF(QPointF(at), QSizeF(target)).center()).length());
        }
        qInfo("largest centre error %.2f px", worst);
        QVERIFY2(worst <= 8, qPrintable(QStringLiteral("box off by %1 px").arg(worst)));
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
