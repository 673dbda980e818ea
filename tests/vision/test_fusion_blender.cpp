// The per-frame fusion step: where the visible picture lands in the view (calibration and
// homography, across picture and view sizes), the blend values, and refused input.
#include <oskel/fusion_blender.h>
#include <oskel/image_fusion.h>

#include <QPainter>
#include <QtTest>

namespace {

QImage filled(QSize size, QRgb colour)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(colour);
    return picture;
}

// Centre of the pixels whose green byte exceeds `level`.
QPointF bright_centre(const QImage &picture, int level)
{
    double sx = 0, sy = 0;
    int n = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qGreen(picture.pixel(x, y)) > level) {
                sx += x;
                sy += y;
                ++n;
            }
    return n ? QPointF(sx / n, sy / n) : QPointF(-1, -1);
}

} // namespace

class test_fusion_blender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A bright block of the visible picture lands in the view where the homography says, whatever
    // the sizes of the pictures delivered and of the view compared with those it was found for.
    void homography_places_the_visible_picture_data()
    {
        QTest::addColumn<QSize>("visible_size");
        QTest::addColumn<QSize>("infrared_size");
        QTest::addColumn<QSize>("view_size");
        QTest::newRow("sizes found at") << QSize(1280, 720) << QSize(640, 512) << QSize(640, 512);
        QTest::newRow("full-hd visible, 720p view") << QSize(1920, 1080) << QSize(640, 512) << QSize(1280, 720);
        QTest::newRow("small pictures, odd view") << QSize(640, 360) << QSize(320, 256) << QSize(801, 455);
    }
    void homography_places_the_visible_picture()
    {
        QFETCH(QSize, visible_size);
        QFETCH(QSize, infrared_size);
        QFETCH(QSize, view_size);
        // Found for a 1280 x 720 visible and a 640 x 512 infrared picture: infrared → visible.
        QTransform h(1.8, 0.02, 0.0, -0.03, 1.75, 0.0, 40.0, -90.0, 1.0);
        fusion_blender blender;
        QVERIFY(!blender.has_homography());
        QVERIFY(blender.use_homography(h, QSize(1280, 720), QSize(640, 512)));
        QVERIFY(blender.has_homography());

        // The block sits around visible point (700, 380) in 1280 x 720 terms.
        const double vx = visible_size.width() / 1280.0, vy = visible_size.height() / 720.0;
        QImage visible = filled(visible_size, qRgb(0, 0, 0));
        QPainter(&visible).fillRect(QRectF(680 * vx, 360 * vy, 40 * vx, 40 * vy), Qt::white);
        const QImage fused = blender.fuse(visible, filled(infrared_size, qRgb(10, 10, 10)), view_size);
        QCOMPARE(fused.size(), view_size);
        QCOMPARE(fused.format(), QImage::Format_RGB32);

        const QPointF in_infrared = h.inverted().map(QPointF(700, 380)); // 640 x 512 terms
        const QPointF expected(in_infrared.x() * view_size.width() / 640.0, in_infrared.y() * view_size.height() / 512.0);
        const QPointF got = bright_centre(fused, 100);
        QVERIFY2((got - expected).manhattanLength() < 2.5,
                 qPrintable(QStringLiteral("%1,%2 vs %3,%4").arg(got.x()).arg(got.y()).arg(expected.x()).arg(expected.y())));
    }

    // The calibrated fit is image_fusion's: the same picture within resampling differences.
    void calibration_matches_image_fusion()
    {
        QImage visible(1280, 720, QImage::Format_RGB32);
        for (int y = 0; y < visible.height(); ++y)
            for (int x = 0; x < visible.width(); ++x)
                visible.setPixel(x, y, qRgb(x / 8, y / 6, 40));
        QPainter(&visible).fillRect(600, 300, 60, 60, Qt::white);
        const QImage infrared = filled(QSize(640, 512), qRgb(20, 20, 20));
        fusion_blender blender;
        QVERIFY(!blender.use_calibration(0));
        QVERIFY(blender.use_calibration(35));
        const QImage ours = blender.fuse(visible, infrared, QSize(640, 512));
        const QImage reference = image_fusion().fusion_double_camera(35, visible, infrared, QSize(640, 512));
        QVERIFY(!reference.isNull());
        QVERIFY((bright_centre(ours, 240) - bright_centre(reference, 240)).manhattanLength() < 1.5);
        double total = 0;
        for (int y = 0; y < 512; ++y)
            for (int x = 0; x < 640; ++x)
                total += qAbs(qRed(ours.pixel(x, y)) - qRed(reference.pixel(x, y)));
        QVERIFY2(total / (640 * 512) < 2.0, qPrintable(QString::number(total / (640 * 512))));

        // A homography set and then calibration asked for again: back to the calibrated fit.
        QVERIFY(blender.use_homography(QTransform::fromScale(2, 2), QSize(1280, 720), QSize(640, 512)));
        QVERIFY(blender.use_calibration(35));
        QVERIFY(!blender.has_homography());
        QCOMPARE(blender.fuse(visible, infrared, QSize(640, 512)), ours);
    }

    // saturate(0.8 × visible + infrared) where the visible picture reaches; the infrared alone
    // (visible as black) where it does not.
    void blend_values()
    {
        fusion_blender blender;
        // The visible picture covers the left half of the infrared one.
        QVERIFY(blender.use_homography(QTransform::fromScale(2, 1), QSize(320, 200), QSize(320, 200)));
        const QImage fused =
            blender.fuse(filled(QSize(320, 200), qRgb(100, 200, 250)), filled(QSize(320, 200), qRgb(60, 60, 60)),
                         QSize(320, 200));
        QCOMPARE(fused.pixel(40, 100), qRgb(140, 220, 255));
        QCOMPARE(fused.pixel(280, 100), qRgb(60, 60, 60));
    }

    void refused_input()
    {
        fusion_blender blender;
        const QImage good = filled(QSize(64, 48), qRgb(1, 2, 3));
        QVERIFY(blender.fuse(QImage(), good, QSize(64, 48)).isNull());
        QVERIFY(blender.fuse(good, QImage(), QSize(64, 48)).isNull());
        QVERIFY(blender.fuse(good, good.convertToFormat(QImage::Format_RGB888), QSize(64, 48)).isNull());
        QVERIFY(blender.fuse(good, good, QSize(0, 48)).isNull());
        QVERIFY(!blender.use_homography(QTransform(0, 0, 0, 0, 0, 0), QSize(64, 48), QSize(64, 48)));
        QVERIFY(!blender.use_homography(QTransform(), QSize(), QSize(64, 48)));
        QVERIFY(!blender.has_homography());
        QVERIFY(!blender.fuse(good, good, QSize(64, 48)).isNull());
    }
};

QTEST_GUILESS_MAIN(test_fusion_blender)
#include "test_fusion_blender.moc"
