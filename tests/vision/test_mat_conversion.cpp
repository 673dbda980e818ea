/*
 * Qt Test checks of qimage_to_mat, mat_to_qimage and picture_output: which QImage formats map to
 * which OpenCV matrix types and back, the channel byte order, row strides, and which object owns
 * the pixels. Pictures 5 pixels wide expose stride errors, and a pixel planted at (4, 1) is read
 * back by raw byte offset. picture_output must hand back its own buffer when written in place and
 * a converted picture when its view was reallocated.
 */
#include "mat_conversion.h"

#include <QtTest>

#include <vector>

// Registers QImage::Format as a meta-type so QFETCH can carry it.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// A 5-pixel-wide picture: 24-bit and 8-bit rows are padded to 4 bytes, so a conversion that ignores
// the row stride shows up on the second row.
QImage five_by_three(QImage::Format format)
{
    QImage picture(5, 3, format);
    if (format == QImage::Format_Indexed8) {
        // A colour table that is not grey: the matrix must carry the indices, not the colours.
        QVector<QRgb> table;
        for (int i = 0; i < 256; ++i)
            table.append(qRgb(255 - i, i, 7));
        picture.setColorTable(table);
        picture.fill(0);
        // The only nonzero index, at the last pixel of row 1.
        picture.setPixel(4, 1, 77);
        return picture;
    }
    picture.fill(Qt::black);
    // Writes straight into row 1's bytes, which start after row 0's padding.
    uchar* row = picture.scanLine(1);
    if (format == QImage::Format_RGB888) {
        // RGB888 stores R, G, B in memory, and pixel 4 starts at byte 12.
        row[12] = 10; // R
        row[13] = 20; // G
        row[14] = 30; // B
    } else {
        quint32* pixels = reinterpret_cast<quint32*>(row);
        // A 32-bit pixel is 0xAARRGGBB: R 0x0a = 10, G 0x14 = 20, B 0x1e = 30, alpha 0xff for
        // RGB32 and 0x40 = 64 otherwise; the colour bytes stay below 64, so the premultiplied
        // value is valid.
        pixels[4] = format == QImage::Format_RGB32 ? 0xff0a141eu : 0x400a141eu;
    }
    return picture;
}

} // namespace

class test_mat_conversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void picture_to_matrix_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("type");
        // The expected bytes of pixel (4, 1) in matrix order; type -1 means an empty matrix is
        // expected.
        QTest::addColumn<std::vector<int>>("last_pixel_of_row_1");

        // In memory a 32-bit pixel is B, G, R, A on little-endian hosts, so the matrix reads 30,
        // 20, 10 and then alpha.
        QTest::newRow("RGB32") << five_by_three(QImage::Format_RGB32) << CV_8UC4 << std::vector<int> { 30, 20, 10, 255 };
        QTest::newRow("ARGB32") << five_by_three(QImage::Format_ARGB32) << CV_8UC4 << std::vector<int> { 30, 20, 10, 64 };
        QTest::newRow("ARGB32 premultiplied")
            << five_by_three(QImage::Format_ARGB32_Premultiplied) << CV_8UC4 << std::vector<int> { 30, 20, 10, 64 };
        // RGB888 bytes are R, G, B, so 10, 20, 30 must be reversed into OpenCV's B, G, R.
        QTest::newRow("RGB888 swaps red and blue") << five_by_three(QImage::Format_RGB888) << CV_8UC3
                                                   << std::vector<int> { 30, 20, 10 };
        QTest::newRow("Indexed8 keeps the index") << five_by_three(QImage::Format_Indexed8) << CV_8UC1
                                                  << std::vector<int> { 77 };
        QTest::newRow("null") << QImage() << -1 << std::vector<int>();
        QTest::newRow("Grayscale8") << QImage(5, 3, QImage::Format_Grayscale8) << -1 << std::vector<int>();
        QTest::newRow("RGB16") << QImage(5, 3, QImage::Format_RGB16) << -1 << std::vector<int>();
        QTest::newRow("RGBA8888") << QImage(5, 3, QImage::Format_RGBA8888) << -1 << std::vector<int>();
    }

    void picture_to_matrix()
    {
        QFETCH(QImage, picture);
        QFETCH(int, type);
        QFETCH(std::vector<int>, last_pixel_of_row_1);

        const QImage before = picture.copy();
        const cv::Mat m = qimage_to_mat(picture);
        if (type < 0) {
            QVERIFY(m.empty());
            return;
        }
        QCOMPARE(m.type(), type);
        QCOMPARE(m.cols, 5);
        QCOMPARE(m.rows, 3);
        for (size_t c = 0; c < last_pixel_of_row_1.size(); ++c)
            QCOMPARE(int(m.ptr(1)[4 * m.elemSize() + c]), last_pixel_of_row_1[c]);
        // Row 0 must still be zero, which shows no data was shifted by a wrong stride.
        QCOMPARE(int(m.ptr(0)[0]), 0);
        QCOMPARE(picture, before);
    }

    void matrix_to_picture_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QImage::Format>("format");
        QTest::addColumn<QRgb>("pixel");

        // The matrix holds bytes 30, 20, 10(, 64) at (4, 1).
        QTest::newRow("1 channel → grey Indexed8") << int(CV_8UC1) << QImage::Format_Indexed8 << qRgb(30, 30, 30);
        // The planted bytes 30, 20, 10 are B, G, R, so the picture must read (10, 20, 30).
        QTest::newRow("3 channels → RGB888, B G R back to R G B")
            << int(CV_8UC3) << QImage::Format_RGB888 << qRgb(10, 20, 30);
        QTest::newRow("4 channels → ARGB32 as stored") << int(CV_8UC4) << QImage::Format_ARGB32 << qRgba(10, 20, 30, 64);
        QTest::newRow("16-bit") << int(CV_16UC1) << QImage::Format_Invalid << QRgb(0);
        QTest::newRow("float") << int(CV_32FC3) << QImage::Format_Invalid << QRgb(0);
        QTest::newRow("2 channels") << int(CV_8UC2) << QImage::Format_Invalid << QRgb(0);
    }

    void matrix_to_picture()
    {
        QFETCH(int, type);
        QFETCH(QImage::Format, format);
        QFETCH(QRgb, pixel);

        // Zero-filled so that only (4, 1) holds data.
        cv::Mat m(3, 5, type, cv::Scalar::all(0));
        // Only 8-bit matrices get bytes planted; for the others the type alone must be refused.
        if (CV_MAT_DEPTH(type) == CV_8U) {
            const uchar bytes[4] = { 30, 20, 10, 64 };
            for (int c = 0; c < m.channels(); ++c)
                m.ptr(1)[4 * m.elemSize() + size_t(c)] = bytes[c];
        }
        const QImage picture = mat_to_qimage(m);
        if (format == QImage::Format_Invalid) {
            QVERIFY(picture.isNull());
            return;
        }
        QCOMPARE(picture.format(), format);
        QCOMPARE(picture.size(), QSize(5, 3));
        QCOMPARE(picture.pixel(4, 1), pixel);
        if (format == QImage::Format_Indexed8) {
            QCOMPARE(picture.colorCount(), 256);
            // An Indexed8 result needs a 256-entry grey table in which entry i is (i, i, i).
            for (int i = 0; i < 256; ++i)
                QCOMPARE(picture.color(i), qRgba(i, i, i, 255));
        }

        // The picture owns its pixels: later changes to the matrix do not reach it.
        const QImage before = picture.copy();
        // Changed after conversion; the picture must keep its own copy.
        m.setTo(cv::Scalar::all(200));
        QCOMPARE(picture, before);
    }

    void empty_matrix_gives_null_picture() { QVERIFY(mat_to_qimage(cv::Mat()).isNull()); }

    void non_contiguous_matrix_converts_row_by_row()
    {
        // Border pixels of (1, 2, 3, 4) surround the region that the view will cover.
        cv::Mat big(6, 9, CV_8UC4, cv::Scalar(1, 2, 3, 4));
        big(cv::Rect(2, 1, 5, 3)).setTo(cv::Scalar(30, 20, 10, 255));
        // The 5 x 3 view shares big's rows, whose step is 9 * 4 = 36 bytes rather than 20, so
        // reading the rows back to back would pull in border bytes.
        const QImage picture = mat_to_qimage(big(cv::Rect(2, 1, 5, 3)));
        QCOMPARE(picture.size(), QSize(5, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                QCOMPARE(picture.pixel(x, y), qRgb(10, 20, 30));
    }

    // A routine that writes in place hands back the output picture itself; one whose result OpenCV
    // had to reallocate (another type) still comes back as the right picture.
    void output_picture_written_in_place_or_converted()
    {
        // 2 rows by 3 columns means a picture 3 wide and 2 high, so (2, 1) is its last pixel.
        picture_output in_place(2, 3, CV_8UC4);
        in_place.view.setTo(cv::Scalar(30, 20, 10, 255));
        const uchar* pixels = in_place.view.data;
        QImage a = in_place.take();
        QCOMPARE(a.format(), QImage::Format_ARGB32);
        // The same address: take() hands back the view's own pixels without copying them.
        QCOMPARE(a.constBits(), pixels);
        QCOMPARE(a.pixel(2, 1), qRgb(10, 20, 30));

        picture_output reallocated(2, 3, CV_8UC4);
        // copyTo with another type reallocates view, so take() must convert the new CV_8UC1 data
        // into a grey Indexed8 picture.
        cv::Mat(2, 3, CV_8UC1, cv::Scalar(9)).copyTo(reallocated.view);
        const QImage b = reallocated.take();
        QCOMPARE(b.format(), QImage::Format_Indexed8);
        QCOMPARE(b.pixel(2, 1), qRgb(9, 9, 9));

        picture_output three(2, 3, CV_8UC3);
        // Bytes 30, 20, 10 are B, G, R and must come back as RGB888 (10, 20, 30).
        three.view.setTo(cv::Scalar(30, 20, 10));
        const QImage c = three.take();
        QCOMPARE(c.format(), QImage::Format_RGB888);
        QCOMPARE(c.pixel(2, 1), qRgb(10, 20, 30));
    }
};

QTEST_APPLESS_MAIN(test_mat_conversion)
#include "test_mat_conversion.moc"
