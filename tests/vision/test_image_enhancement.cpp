/*
 * Qt Test checks of image_enhancement's four routines: the picture format each returns for each
 * input format, that the caller's picture is left unchanged, the exact clamping of the sharpening
 * kernel, per-channel stretching by the histogram routine, and the log mapping compared byte for
 * byte with a float reference built here with OpenCV. Each data-driven slot pairs a _data method
 * that adds rows with a test method that fetches them by column name. Helpers build uniform
 * pictures and check every pixel, and log_capture counts the log lines a call writes.
 */
#include <oskel/image_enhancement.h>

#include "vision_test_support.h"

#include <QtTest>

#include <opencv2/core.hpp>

#include <cmath>

// Registers QImage::Format as a meta-type so QTest::addColumn and QFETCH can carry it as a data
// column.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Builds a picture of one value at 13 x 7 unless told otherwise; an odd width means 24-bit and
// 8-bit rows carry padding.
QImage uniform(QImage::Format format, QRgb colour, QSize size = QSize(13, 7))
{
    QImage picture(size, format);
    if (format == QImage::Format_Indexed8) {
        // Gives the table 256 entries so every index 0..255 is valid before the fill.
        picture.setColorCount(256);
        // An 8-bit picture is filled with an index, here the red component: qRgb(100, 100, 100)
        // fills index 100.
        picture.fill(uint(qRed(colour)));
    } else {
        picture.fill(colour);
    }
    return picture;
}

// Stops at the first pixel whose QRgb, alpha included, differs from colour; an empty picture
// passes because neither loop runs.
bool all_pixels(const QImage& picture, QRgb colour)
{
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (picture.pixel(x, y) != colour)
                return false;
    return true;
}

// The log mapping evaluated the plain way, over the whole picture in float: ln(v + 1) of B, G, R,
// min-max stretch to 0..255 over all three channels, absolute value rounded to 8 bits.
QImage log_reference(const QImage& picture)
{
    // In memory an ARGB32 pixel is B, G, R, A on little-endian hosts, which matches OpenCV's B, G,
    // R order; k runs 0..2, so alpha is skipped.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // One float per channel keeps the fractional part of each ln value until after the stretch.
    cv::Mat l(argb.height(), argb.width(), CV_32FC3);
    for (int y = 0; y < argb.height(); ++y) {
        const uchar* in = argb.constScanLine(y);
        float* out = l.ptr<float>(y);
        for (int x = 0; x < argb.width(); ++x)
            for (int k = 0; k < 3; ++k)
                out[3 * x + k] = static_cast<float>(std::log(in[4 * x + k] + 1.0));
    }
    // The stretch spans all three channels together: for pure red the only values are 0 and 5.545,
    // which map to 0 and 255; when every value is equal the range is zero and the result is all 0.
    cv::normalize(l, l, 0, 255, cv::NORM_MINMAX);
    cv::Mat bytes;
    // Scale 1 and offset 0 just take the absolute value, round it and saturate it to CV_8UC3.
    cv::convertScaleAbs(l, bytes, 1, 0);
    QImage result(argb.size(), QImage::Format_RGB888);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x) {
            const cv::Vec3b v = bytes.at<cv::Vec3b>(y, x);
            // The matrix channels are B, G, R, so index 2 supplies red.
            result.setPixel(x, y, qRgb(v[2], v[1], v[0]));
        }
    return result;
}

} // namespace

class test_image_enhancement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Output format expected per input format: out for histogram and sharpening, log_out for the
    // log mapping; Format_Invalid means a null picture is expected. The log mapping accepts only
    // the 32-bit and 24-bit rows.
    void formats_in_and_out_data()
    {
        QTest::addColumn<QImage::Format>("in");
        QTest::addColumn<QImage::Format>("out");
        QTest::addColumn<QImage::Format>("log_out");

        const auto invalid = QImage::Format_Invalid;
        const auto rgb888 = QImage::Format_RGB888;
        QTest::newRow("RGB32") << QImage::Format_RGB32 << QImage::Format_ARGB32 << rgb888;
        QTest::newRow("ARGB32") << QImage::Format_ARGB32 << QImage::Format_ARGB32 << rgb888;
        QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied << QImage::Format_ARGB32 << rgb888;
        QTest::newRow("RGB888") << rgb888 << rgb888 << rgb888;
        QTest::newRow("Indexed8") << QImage::Format_Indexed8 << QImage::Format_Indexed8 << invalid;
        QTest::newRow("Grayscale8") << QImage::Format_Grayscale8 << invalid << invalid;
        QTest::newRow("RGB16") << QImage::Format_RGB16 << invalid << invalid;
        // With in set to Format_Invalid the test passes a default-constructed null picture.
        QTest::newRow("null") << invalid << invalid << invalid;
    }

    // A uniform picture stays uniform through histogram equalisation (a constant channel keeps its
    // value) and through the sharpening kernel (its weights sum to 1 and the border reflects, so
    // the edges keep the value too). The caller's picture is never touched and exposure hands back
    // what it got.
    void formats_in_and_out()
    {
        QFETCH(QImage::Format, in);
        QFETCH(QImage::Format, out);
        QFETCH(QImage::Format, log_out);

        // Indexed8 uses grey so that the index (taken from red) and the compared QRgb agree; other
        // formats use three different channels so that a red/blue exchange would show.
        const QRgb colour = in == QImage::Format_Indexed8 ? qRgb(100, 100, 100) : qRgb(100, 150, 200);
        const QImage picture = in == QImage::Format_Invalid ? QImage() : uniform(in, colour);
        // A deep copy, so the later comparison catches any write into picture through shared data.
        const QImage before = picture.copy();
        image_enhancement e;

        const QImage histogram = e.image_enhancement_histogram(picture);
        const QImage lapras = e.image_enhancement_lapras(picture);
        const QImage log = e.image_enhancement_log(picture);
        const QImage exposure = e.image_enhancement_exposure(picture);
        // All four routines have run by now, so a write into the input by any of them fails here.
        QCOMPARE(picture, before);

        for (const QImage& result : { histogram, lapras }) {
            QCOMPARE(result.format(), out);
            // Size and pixels are checked only when a picture is expected; a null result has size
            // 0 x 0.
            if (out != QImage::Format_Invalid) {
                QCOMPARE(result.size(), picture.size());
                QVERIFY(all_pixels(result, colour));
            }
        }
        QCOMPARE(log.format(), log_out);
        if (log_out != QImage::Format_Invalid)
            QCOMPARE(log.size(), picture.size());
        // Exposure must return its argument unchanged: an equal cacheKey means the same image
        // data, not only equal pixels, and this holds for the null row too.
        QCOMPARE(exposure.format(), picture.format());
        QCOMPARE(exposure, picture);
        QCOMPARE(exposure.cacheKey(), picture.cacheKey());
    }

    void lapras_sharpens_and_clamps()
    {
        // 250 in a field of 100: centre 5*250 - 400 clamps to 255, its four neighbours
        // 500 - 550 clamp to 0, the diagonal neighbours and everything else stay 100.
        QImage picture = uniform(QImage::Format_RGB32, qRgb(100, 100, 100), QSize(5, 5));
        // Only red changes, so green and blue stay 100 everywhere under the kernel.
        picture.setPixel(2, 2, qRgb(250, 100, 100));
        const QImage out = image_enhancement().image_enhancement_lapras(picture);
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) {
                // The Manhattan distance picks the ring: 0 is the spot, 1 is the four pixels that
                // share an edge with it, and everything else is left unchanged.
                const int distance = qAbs(x - 2) + qAbs(y - 2);
                const int red = distance == 0 ? 255 : distance == 1 ? 0 : 100;
                // A 32-bit input comes back as ARGB32, so alpha must read 255.
                QCOMPARE(out.pixel(x, y), qRgba(red, 100, 100, 255));
            }
        }
    }

    void histogram_stretches_each_channel_alone()
    {
        // Red spans 40..103, green is constant, blue takes two values.
        QImage picture(16, 16, QImage::Format_RGB32);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                picture.setPixel(x, y, qRgb(40 + (x * 16 + y) / 4, 77, y < 8 ? 10 : 20));
        const QImage out = image_enhancement().image_enhancement_histogram(picture);
        int red_min = 255, red_max = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const QRgb p = out.pixel(x, y);
                red_min = qMin(red_min, qRed(p));
                red_max = qMax(red_max, qRed(p));
                QCOMPARE(qGreen(p), 77);
                // Two blue values equalise to the two extremes: the upper half (10) goes to 0 and
                // the lower half (20) goes to 255.
                QCOMPARE(qBlue(p), y < 8 ? 0 : 255);
                QCOMPARE(qAlpha(p), 255);
                if (x > 0)
                    QVERIFY(qRed(p) >= qRed(out.pixel(x - 1, y)));
            }
        }
        // After equalisation red must reach both ends of the 8-bit range.
        QCOMPARE(red_min, 0);
        QCOMPARE(red_max, 255);
    }

    void log_mapping_data()
    {
        QTest::addColumn<QImage>("picture");

        QTest::newRow("pure red") << uniform(QImage::Format_RGB32, qRgb(255, 0, 0));
        QTest::newRow("uniform grey") << uniform(QImage::Format_RGB32, qRgb(90, 90, 90));
        QTest::newRow("textured 32-bit") << textured_picture(67, 41, 7);
        // Each channel is 100..110 with a random alpha: a narrow range for the stretch to widen,
        // and alpha values that must not change the result.
        QImage narrow(37, 23, QImage::Format_ARGB32);
        // The fixed seed gives the same pixels on every run.
        QRandomGenerator random(3);
        for (int y = 0; y < narrow.height(); ++y)
            for (int x = 0; x < narrow.width(); ++x)
                narrow.setPixel(x, y, qRgba(100 + random.bounded(11), 100 + random.bounded(11),
                                            100 + random.bounded(11), random.bounded(256)));
        QTest::newRow("narrow range, alpha ignored") << narrow;
        // The same pixels as 24-bit, so the RGB888 path must match the reference too.
        QTest::newRow("narrow range, 24-bit") << narrow.convertToFormat(QImage::Format_RGB888);
    }

    // Each output pixel comes from the same input pixel's B, G, R bytes; the fourth byte plays no
    // part. Pure red maps to pure red (0 to 0, ln 256 to 255); a single grey value has no range and
    // maps to black.
    void log_mapping()
    {
        QFETCH(QImage, picture);
        const QImage out = image_enhancement().image_enhancement_log(picture);
        QCOMPARE(out.format(), QImage::Format_RGB888);
        QCOMPARE(out.size(), picture.size());
        // Compared exactly, with no tolerance: the routine must match the float reference to the
        // byte.
        const QImage expected = log_reference(picture);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                QCOMPARE(out.pixel(x, y), expected.pixel(x, y));
        // These extra checks pick rows by tag, so renaming a row in log_mapping_data silently
        // drops them.
        if (QTest::currentDataTag() == QLatin1String("pure red"))
            QVERIFY(all_pixels(out, qRgb(255, 0, 0)));
        if (QTest::currentDataTag() == QLatin1String("uniform grey"))
            QVERIFY(all_pixels(out, qRgb(0, 0, 0)));
    }

    void histogram_logs_its_return()
    {
        // Created before the call so that it can count the lines the call writes.
        log_capture log;
        image_enhancement().image_enhancement_histogram(uniform(QImage::Format_RGB32, qRgb(1, 2, 3)));
        QCOMPARE(log.count(QStringLiteral("image_enhancement_histogram return")), 1);
    }
};

QTEST_APPLESS_MAIN(test_image_enhancement)
#include "test_image_enhancement.moc"
