/*
 * Converts between QImage and cv::Mat for the library's routines. 32-bit and 8-bit indexed
 * pictures are wrapped without a copy, and 24-bit RGB is copied into BGR order. Results come back
 * as new QImages. picture_output lets a routine write straight into the pixels of the QImage it
 * will return, and falls back to a copy through mat_to_qimage when the routine replaced its
 * matrix. qimage_to_mat_any_order skips the RGB-to-BGR swap for callers that treat channels alike.
 */
#include "mat_conversion.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {

// QImage keeps 32-bit pixels as native-endian 0xAARRGGBB words, which is B, G, R, A in memory only
// on little-endian machines; the whole library assumes that order.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "32-bit pixel byte order assumes a little-endian host");

bool is_32bit(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

// The matrix shares the picture's pixels, so it is valid only while the picture lives unchanged;
// bytesPerLine as the step covers Qt's row padding.
cv::Mat wrap(const QImage& picture, int type)
{
    // OpenCV wants a non-const pointer but the matrix is read-only by contract (see the header);
    // constBits() keeps the caller's shared data from being detached or touched.
    return cv::Mat(picture.height(), picture.width(), type, const_cast<uchar*>(picture.constBits()),
                   static_cast<size_t>(picture.bytesPerLine()));
}

cv::Mat wrap_writable(QImage& picture, int type)
{
    return cv::Mat(picture.height(), picture.width(), type, picture.bits(),
                   static_cast<size_t>(picture.bytesPerLine()));
}

} // namespace

bool is_32bit_picture(const QImage& picture)
{
    return is_32bit(picture.format());
}

// Built once and shared: entry i is the grey (i, i, i), so 8-bit indexed pictures show their bytes
// as grey levels.
const QVector<QRgb>& grey_colour_table()
{
    static const QVector<QRgb> table = [] {
        QVector<QRgb> t(256);
        for (int i = 0; i < 256; ++i)
            t[i] = qRgb(i, i, i);
        return t;
    }();
    return table;
}

cv::Mat qimage_to_mat(const QImage& picture)
{
    if (picture.isNull())
        return cv::Mat();
    const QImage::Format format = picture.format();
    if (is_32bit(format))
        return wrap(picture, CV_8UC4);
    // Wrapped as raw indices; the picture's own colour table is not applied.
    if (format == QImage::Format_Indexed8)
        return wrap(picture, CV_8UC1);
    if (format == QImage::Format_RGB888) {
        cv::Mat bgr;
        cv::cvtColor(wrap(picture, CV_8UC3), bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }
    return cv::Mat();
}

cv::Mat qimage_to_mat_any_order(const QImage& picture)
{
    if (!picture.isNull() && picture.format() == QImage::Format_RGB888)
        return wrap(picture, CV_8UC3);
    return qimage_to_mat(picture);
}

QImage mat_to_qimage(const cv::Mat& matrix)
{
    if (matrix.empty() || matrix.dims != 2)
        return QImage();
    const int type = matrix.type();
    if (type == CV_8UC3) {
        QImage picture(matrix.cols, matrix.rows, QImage::Format_RGB888);
        if (picture.isNull())
            return QImage();
        cv::Mat target = wrap_writable(picture, CV_8UC3);
        cv::cvtColor(matrix, target, cv::COLOR_BGR2RGB);
        return picture;
    }
    QImage picture;
    if (type == CV_8UC1) {
        picture = QImage(matrix.cols, matrix.rows, QImage::Format_Indexed8);
        picture.setColorTable(grey_colour_table());
    } else if (type == CV_8UC4) {
        picture = QImage(matrix.cols, matrix.rows, QImage::Format_ARGB32);
    } else {
        return QImage();
    }
    if (picture.isNull())
        return QImage();
    // Only cols × element size bytes per row are copied, since the two sides may pad their rows
    // differently.
    const size_t row_bytes = static_cast<size_t>(matrix.cols) * matrix.elemSize();
    for (int y = 0; y < matrix.rows; ++y)
        std::memcpy(picture.scanLine(y), matrix.ptr(y), row_bytes);
    return picture;
}

picture_output::picture_output(int rows, int cols, int type, bool input_order_kept)
{
    if (rows <= 0 || cols <= 0)
        return;
    if (type == CV_8UC4) {
        picture = QImage(cols, rows, QImage::Format_ARGB32);
    } else if (type == CV_8UC3 && input_order_kept) {
        picture = QImage(cols, rows, QImage::Format_RGB888);
    } else if (type == CV_8UC1) {
        picture = QImage(cols, rows, QImage::Format_Indexed8);
        picture.setColorTable(grey_colour_table());
    } else {
        // Three channels must be swapped on the way out anyway; the routine gets a plain matrix.
        view.create(rows, cols, type);
        return;
    }
    if (!picture.isNull())
        view = wrap_writable(picture, type);
}

QImage picture_output::take()
{
    // The picture is handed out as is only if the routine wrote into the wrapped pixels; if it
    // reallocated `view` (other size or type), the result is converted from the matrix instead.
    if (!picture.isNull() && !view.empty() && view.data == picture.constBits()
        && view.rows == picture.height() && view.cols == picture.width())
        return std::move(picture);
    return mat_to_qimage(view);
}
