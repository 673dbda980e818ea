#include <oskel/image_filtrate.h>

#include <QtTest>

#include <functional>

Q_DECLARE_METATYPE(QImage::Format)

namespace {

using operation = std::function<QImage(image_filtrate&, const QImage&)>;

const QList<QPair<const char*, operation>>& filters()
{
    static const QList<QPair<const char*, operation>> list {
        { "box", [](image_filtrate& f, const QImage& p) { return f.image_boxFilter(p); } },
        { "gaussian", [](image_filtrate& f, const QImage& p) { return f.image_gaussianBlur(p); } },
        { "median", [](image_filtrate& f, const QImage& p) { return f.image_medianBlur(p); } },
        { "blur", [](image_filtrate& f, const QImage& p) { return f.image_blur(p); } },
        { "bilateral", [](image_filtrate& f, const QImage& p) { return f.image_bilateralFilter(p); } },
    };
    return list;
}

// A 5 x 5 picture of one value with a single different pixel; in 32-bit and 24-bit pictures only the
// red channel carries the value, so a lost red/blue exchange or a filtered-away alpha shows.
QImage spot_picture(QImage::Format format, int background, int spot, QPoint at)
{
    QImage picture(5, 5, format);
    if (format == QImage::Format_Indexed8) {
        QVector<QRgb> grey;
        for (int i = 0; i < 256; ++i)
            grey.append(qRgb(i, i, i));
        picture.setColorTable(grey);
        picture.fill(uint(background));
        picture.setPixel(at, uint(spot));
    } else {
        picture.fill(qRgb(background, 0, 0));
        picture.setPixel(at, qRgb(spot, 0, 0));
    }
    return picture;
}

int value_at(const QImage& picture, int x, int y)
{
    return qRed(picture.pixel(x, y));
}

using grid = QVector<QVector<int>>;

} // namespace

class test_image_filtrate : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Hand-computed neighbourhood sums: pixels beyond the edge mirror about the edge pixel without
    // repeating it, so a spot one pixel in from a corner counts four times in the corner's window.
    void hand_computed_5x5_data()
    {
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<grid>("expected");

        const grid box3 { { 40, 20, 20, 0, 0 }, { 20, 10, 10, 0, 0 }, { 20, 10, 10, 0, 0 }, { 0, 0, 0, 0, 0 },
                          { 0, 0, 0, 0, 0 } };
        // 250 at the centre: two rows (columns) beyond an edge reach back to row (column) 2 once more.
        const grid blur5 { { 40, 20, 20, 20, 40 }, { 20, 10, 10, 10, 20 }, { 20, 10, 10, 10, 20 },
                           { 20, 10, 10, 10, 20 }, { 40, 20, 20, 20, 40 } };
        // Sampled Gaussian of size 3, sigma 1: weights 0.274, 0.452, 0.274 in each direction.
        const grid gauss { { 0, 0, 0, 0, 0 }, { 0, 19, 32, 19, 0 }, { 0, 32, 52, 32, 0 }, { 0, 19, 32, 19, 0 },
                           { 0, 0, 0, 0, 0 } };
        // A single outlier vanishes under the 5 x 5 median.
        const grid median(5, QVector<int>(5, 10));

        for (QImage::Format format : { QImage::Format_Indexed8, QImage::Format_RGB888, QImage::Format_RGB32 }) {
            const QByteArray name = QByteArray::number(int(format));
            QTest::newRow(("box 3x3, format " + name).constData())
                << format << "box" << spot_picture(format, 0, 90, QPoint(1, 1)) << box3;
            QTest::newRow(("blur 5x5, format " + name).constData())
                << format << "blur" << spot_picture(format, 0, 250, QPoint(2, 2)) << blur5;
            QTest::newRow(("gaussian, format " + name).constData())
                << format << "gaussian" << spot_picture(format, 0, 255, QPoint(2, 2)) << gauss;
            QTest::newRow(("median, format " + name).constData())
                << format << "median" << spot_picture(format, 10, 250, QPoint(2, 2)) << median;
        }
    }

    void hand_computed_5x5()
    {
        QFETCH(QImage::Format, format);
        QFETCH(QString, filter);
        QFETCH(QImage, picture);
        QFETCH(grid, expected);

        image_filtrate f;
        operation op;
        for (const auto& entry : filters())
            if (filter == QLatin1String(entry.first))
                op = entry.second;
        const QImage out = op(f, picture);
        QCOMPARE(out.size(), QSize(5, 5));
        // The Gaussian runs in fixed point; allow a rounding step there.
        const int tolerance = filter == "gaussian" ? 1 : 0;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 5; ++x) {
                const int v = value_at(out, x, y);
                QVERIFY2(qAbs(v - expected[y][x]) <= tolerance,
                         qPrintable(QStringLiteral("(%1,%2): %3, expected %4").arg(x).arg(y).arg(v).arg(expected[y][x])));
                if (format != QImage::Format_Indexed8) {
                    QCOMPARE(qGreen(out.pixel(x, y)), 0);
                    QCOMPARE(qBlue(out.pixel(x, y)), 0);
                    QCOMPARE(qAlpha(out.pixel(x, y)), 255);
                }
            }
        }
    }

    void formats_in_and_out_data()
    {
        QTest::addColumn<QImage::Format>("in");
        QTest::addColumn<QImage::Format>("out");
        QTest::addColumn<QImage::Format>("bilateral_out");

        const auto invalid = QImage::Format_Invalid;
        QTest::newRow("RGB32") << QImage::Format_RGB32 << QImage::Format_ARGB32 << invalid;
        QTest::newRow("ARGB32") << QImage::Format_ARGB32 << QImage::Format_ARGB32 << invalid;
        QTest::newRow("ARGB32 premultiplied") << QImage::Format_ARGB32_Premultiplied << QImage::Format_ARGB32 << invalid;
        QTest::newRow("RGB888") << QImage::Format_RGB888 << QImage::Format_RGB888 << QImage::Format_RGB888;
        QTest::newRow("Indexed8") << QImage::Format_Indexed8 << QImage::Format_Indexed8 << QImage::Format_Indexed8;
        QTest::newRow("Grayscale8") << QImage::Format_Grayscale8 << invalid << invalid;
        QTest::newRow("RGB16") << QImage::Format_RGB16 << invalid << invalid;
        QTest::newRow("null") << invalid << invalid << invalid;
    }

    // Every filter on a uniform picture of an odd size: the format that comes back, the size, that a
    // uniform colour (red in the 24-bit case) survives, that alpha stays 255, and that the caller's
    // picture is not touched.
    void formats_in_and_out()
    {
        QFETCH(QImage::Format, in);
        QFETCH(QImage::Format, out);
        QFETCH(QImage::Format, bilateral_out);

        QImage picture;
        if (in != QImage::Format_Invalid) {
            picture = QImage(13, 7, in);
            if (in == QImage::Format_Indexed8) {
                picture.setColorCount(256);
                picture.fill(200);
            } else {
                picture.fill(QColor(255, 0, 0));
            }
        }
        const QImage before = picture.copy();
        image_filtrate f;
        for (const auto& entry : filters()) {
            const QImage result = entry.second(f, picture);
            const QImage::Format expected = QLatin1String(entry.first) == "bilateral" ? bilateral_out : out;
            QVERIFY2(picture == before && picture.format() == before.format(), entry.first);
            if (expected == QImage::Format_Invalid) {
                QVERIFY2(result.isNull(), entry.first);
                continue;
            }
            QCOMPARE(result.format(), expected);
            QCOMPARE(result.size(), QSize(13, 7));
            const QRgb want = in == QImage::Format_Indexed8 ? qRgb(200, 200, 200) : qRgb(255, 0, 0);
            for (int y = 0; y < 7; ++y)
                for (int x = 0; x < 13; ++x)
                    QVERIFY2(result.pixel(x, y) == want, entry.first);
        }
    }
};

QTEST_APPLESS_MAIN(test_image_filtrate)
#include "test_image_filtrate.moc"
