/*
 * Qt Test checks of image_fusion. fusion_double_camera combines a visible picture, cut to a window
 * set by a divisor, with an infrared picture at an asked output size. image_fusion_roi blends a
 * target picture into one rectangle of a base picture. Refused inputs must give null pictures and,
 * where a data row names one, a given log line, which log_capture collects. The expected bytes
 * come from blend, the per-byte formula min(255, round(0.8 * visible + infrared)).
 */
#include <oskel/image_fusion.h>

#include "vision_test_support.h"

#include <QtTest>

#include <cmath>

// Registers QImage::Format as a meta-type so QFETCH can carry it.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Rounds before clamping: blend(200, 91) = 160 + 91 = 251, and blend(250, 60) = 200 + 60 = 260,
// which clamps to 255.
int blend(int visible, int infrared)
{
    return qMin(255, int(std::lround(0.8 * visible + infrared)));
}

QImage filled(QSize size, QImage::Format format, QRgb colour)
{
    QImage picture(size, format);
    picture.fill(colour);
    return picture;
}

} // namespace

class test_image_fusion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refused_inputs_give_null_pictures_data()
    {
        // The divisor that sets the window is passed as the first argument of
        // fusion_double_camera.
        QTest::addColumn<int>("divisor");
        QTest::addColumn<QImage>("visible");
        QTest::addColumn<QImage>("infrared");
        // An empty log_line means the call must log nothing; otherwise the captured lines must
        // contain it exactly.
        QTest::addColumn<QString>("log_line");

        const QImage picture = filled(QSize(40, 30), QImage::Format_RGB32, qRgb(1, 2, 3));
        // A divisor of 0 or below is refused before anything is logged.
        QTest::newRow("divisor 0") << 0 << picture << picture << QString();
        QTest::newRow("negative divisor") << -35 << picture << picture << QString();
        QTest::newRow("null visible") << 35 << QImage() << picture << "visiable_image or infrared_image is null ";
        QTest::newRow("null infrared") << 35 << picture << QImage() << "visiable_image or infrared_image is null ";
        // RGB32 against RGB888 means 4 channels against 3; the size line is logged before the call
        // is refused.
        QTest::newRow("channel counts differ")
            << 35 << picture << picture.convertToFormat(QImage::Format_RGB888) << QString("img size 64,48,64,48");
        // 35 / 1 would zoom a 1000-pixel picture to 35000 pixels a side: refused, not allocated.
        QTest::newRow("zoom beyond any picture") << 1 << filled(QSize(1000, 10), QImage::Format_RGB32, qRgb(1, 2, 3))
                                                 << picture << "fusion_double_camera: zoomed picture 35000 x 350 too large";
        // Grayscale8 is outside the conversion's formats, so the refusal comes through the
        // null-matrix check.
        QTest::newRow("unsupported format")
            << 35 << picture.convertToFormat(QImage::Format_Grayscale8) << picture << "base_mat or target_mat is null ";
    }

    void refused_inputs_give_null_pictures()
    {
        QFETCH(int, divisor);
        QFETCH(QImage, visible);
        QFETCH(QImage, infrared);
        QFETCH(QString, log_line);

        // Created before the call so that it holds every line the call logs.
        log_capture log;
        const QImage out = image_fusion().fusion_double_camera(divisor, visible, infrared, QSize(64, 48));
        QVERIFY(out.isNull());
        if (log_line.isEmpty())
            QVERIFY2(log.taken().isEmpty(), qPrintable(log.taken().join('|')));
        else
            QVERIFY2(log.taken().contains(log_line), qPrintable(log.taken().join('|')));
    }

    // Divisor 35 leaves a 1920 x 1080 picture unzoomed; the window is then left 46, top 62,
    // 1872 x 1246, with its lowest 228 rows below the picture. Asking for exactly the window's size
    // skips the final resampling, so every output byte shows which visible pixel it came from.
    void window_geometry_at_divisor_35()
    {
        QImage visible(1920, 1080, QImage::Format_RGB32);
        for (int y = 0; y < 1080; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(visible.scanLine(y));
            for (int x = 0; x < 1920; ++x)
                row[x] = qRgb((x * 7 + y * 13) & 0xff, y & 0xff, x & 0xff);
        }
        // A black infrared picture adds 0, so each output byte is just round(0.8 * v).
        const QImage infrared = filled(QSize(8, 8), QImage::Format_RGB32, qRgb(0, 0, 0));

        log_capture log;
        const QImage out = image_fusion().fusion_double_camera(35, visible, infrared, QSize(1872, 1246));
        QVERIFY(log.taken().contains(QStringLiteral("img size 1872,1246,1872,1246")));
        QCOMPARE(out.format(), QImage::Format_ARGB32);
        QCOMPARE(out.size(), QSize(1872, 1246));
        for (int y = 0; y < 1246; ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            // From y = 1018 on, y + 62 passes the last row, 1079, so those 228 rows read as black;
            // alpha is 255 in every row.
            const QRgb* source = y + 62 < 1080 ? reinterpret_cast<const QRgb*>(visible.constScanLine(y + 62)) : nullptr;
            for (int x = 0; x < 1872; ++x) {
                const QRgb v = source ? source[x + 46] : 0;
                const QRgb want = qRgba(blend(qRed(v), 0), blend(qGreen(v), 0), blend(qBlue(v), 0), 255);
                // QFAIL at the first mismatch, so one bad pixel prints one line instead of about
                // 2.3 million failures.
                if (row[x] != want)
                    QFAIL(qPrintable(QStringLiteral("(%1,%2): %3 instead of %4")
                                         .arg(x).arg(y).arg(row[x], 8, 16).arg(want, 8, 16)));
            }
        }
    }

    // Two 32-bit pictures of unrelated sizes become one ARGB32 picture of the asked size whose bytes
    // are min(255, round(0.8 * visible + infrared)); below the visible window's picture area only the
    // infrared remains.
    void blend_formula_at_640x512()
    {
        const QImage visible = filled(QSize(320, 256), QImage::Format_ARGB32, qRgba(250, 150, 200, 255));
        const QImage infrared = filled(QSize(100, 80), QImage::Format_RGB32, qRgb(60, 120, 91));
        const QImage out = image_fusion().fusion_double_camera(35, visible, infrared, QSize(640, 512));
        QCOMPARE(out.format(), QImage::Format_ARGB32);
        QCOMPARE(out.size(), QSize(640, 512));

        // Red saturates at 0.8 * 250 + 60 = 260 → 255, green is 120 + 120 = 240 and blue is 160 +
        // 91 = 251.
        const QRgb both = qRgba(255, blend(150, 120), blend(200, 91), 255);
        QCOMPARE(both, qRgba(255, 240, 251, 255));
        QCOMPARE(out.pixel(0, 0), both);
        QCOMPARE(out.pixel(639, 300), both);
        // The bottom row lies below the visible picture's area, so only the infrared colour
        // remains.
        QCOMPARE(out.pixel(0, 511), qRgba(60, 120, 91, 255));
        QCOMPARE(out.pixel(639, 511), qRgba(60, 120, 91, 255));
        // The window is 295 rows of which the last 53 lie below the 256-row picture.
        for (int y = 0; y < 512; ++y) {
            // 242 of the window's 295 rows hold picture, and scaled to 512 rows that is 242 * 512
            // / 295 ≈ 420. Rows 420 and 421 only have to match column 0 of the same row.
            const QRgb expected = y < 420 ? both : y >= 422 ? qRgba(60, 120, 91, 255) : out.pixel(0, y);
            QCOMPARE(out.pixel(320, y), expected);
        }
    }

    void region_blend_leaves_base_alone_data()
    {
        QTest::addColumn<QImage::Format>("base_format");
        QTest::addColumn<QImage::Format>("target_format");
        QTest::addColumn<QImage::Format>("out_format");
        // A 32-bit base comes back as ARGB32 and a 24-bit base as RGB888.
        QTest::newRow("32-bit") << QImage::Format_RGB32 << QImage::Format_ARGB32 << QImage::Format_ARGB32;
        QTest::newRow("24-bit") << QImage::Format_RGB888 << QImage::Format_RGB888 << QImage::Format_RGB888;
    }

    void region_blend_leaves_base_alone()
    {
        QFETCH(QImage::Format, base_format);
        QFETCH(QImage::Format, target_format);
        QFETCH(QImage::Format, out_format);
        QImage base = filled(QSize(8, 6), base_format, qRgb(10, 20, 30));
        const QImage before = base.copy();
        const QImage target = filled(QSize(3, 2), target_format, qRgba(100, 200, 255, 255));

        const QImage out = image_fusion().image_fusion_roi(2, 1, 3, 2, base, target);
        // base is passed in and must still equal its deep copy afterwards.
        QCOMPARE(base, before);
        QCOMPARE(out.format(), out_format);
        QCOMPARE(out.size(), QSize(8, 6));
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
                // Inside the region each byte is base + 0.8 * target: red 10 + 80 = 90, green 20 +
                // 160 = 180, blue 30 + 204 = 234.
                QCOMPARE(out.pixel(x, y), inside ? qRgba(90, 180, 234, 255) : qRgba(10, 20, 30, 255));
            }
    }

    void region_blend_refusals_data()
    {
        QTest::addColumn<QRect>("region");
        QTest::addColumn<QImage>("target");
        QTest::addColumn<QString>("log_line");

        const QImage small = filled(QSize(3, 2), QImage::Format_RGB32, qRgb(1, 1, 1));
        QTest::newRow("zero width") << QRect(2, 1, 0, 2) << small << " imageROI empty ";
        QTest::newRow("zero height") << QRect(2, 1, 3, 0) << small << " imageROI empty ";
        // 6 + 3 = 9 columns exceed the base width of 8.
        QTest::newRow("beyond the right edge") << QRect(6, 1, 3, 2) << small << QString();
        QTest::newRow("negative origin") << QRect(-1, 0, 3, 2) << small << QString();
        // The region is 3 x 3 but the target is 3 x 2.
        QTest::newRow("target of another size") << QRect(2, 1, 3, 3) << small << QString();
        QTest::newRow("target with other channels")
            << QRect(2, 1, 3, 2) << small.convertToFormat(QImage::Format_RGB888) << QString();
        QTest::newRow("null target") << QRect(2, 1, 3, 2) << QImage() << "base_mat or target_mat is null ";
    }

    void region_blend_refusals()
    {
        QFETCH(QRect, region);
        QFETCH(QImage, target);
        QFETCH(QString, log_line);

        const QImage base = filled(QSize(8, 6), QImage::Format_RGB32, qRgb(10, 20, 30));
        log_capture log;
        const QImage out = image_fusion().image_fusion_roi(region.x(), region.y(), region.width(), region.height(),
                                                            base, target);
        QVERIFY(out.isNull());
        // Rows without a log line check only the null result.
        if (!log_line.isEmpty())
            QVERIFY2(log.taken().contains(log_line), qPrintable(log.taken().join('|')));
    }
};

// Runs the test slots without creating an application object; QImage is used without a GUI.
QTEST_APPLESS_MAIN(test_image_fusion)
#include "test_image_fusion.moc"
