#pragma once

#include <QImage>

#include <opencv2/core.hpp>

// Bridges between the pictures the program hands around and the matrices OpenCV works on.
// Kept out of the public headers so that users of the library never see OpenCV.

// 32-bit pictures become 8-bit 4-channel matrices (bytes B, G, R, A), Format_RGB888 a 3-channel
// matrix in B, G, R order, Format_Indexed8 a 1-channel matrix of the raw indices. Null pictures and
// every other format give an empty matrix.
//
// For the 32-bit and 8-bit formats the matrix is laid over the picture's own pixels so that the
// per-frame path costs no copy. Such a matrix is read-only: writing to it would reach every
// picture sharing that data. It stays valid only while `picture` lives and is not modified.
cv::Mat qimage_to_mat(const QImage& picture);

// As qimage_to_mat, except that a Format_RGB888 picture is laid over as it is, in R, G, B order,
// without a copy. For routines that treat every channel alike, whose result does not depend on the
// channel order; pair it with a picture_output in the same order.
cv::Mat qimage_to_mat_any_order(const QImage& picture);

// 1-channel → Format_Indexed8 with a grey colour table, 3-channel (B, G, R) → Format_RGB888,
// 4-channel → Format_ARGB32 with the bytes as stored. Any other matrix gives a null picture.
// The picture always owns its pixels.
QImage mat_to_qimage(const cv::Mat& matrix);

// An output picture whose pixels a routine can write directly through `view`, which saves the copy
// that mat_to_qimage would make. Routines write into `view` as their destination; take() then hands
// the picture back, falling back to mat_to_qimage when the routine did not write in place (a B, G, R
// result, which needs its channels swapped, or a destination OpenCV chose to reallocate).
class picture_output
{
public:
    // `input_order_kept`: a 3-channel result is in R, G, B order already (see qimage_to_mat_any_order)
    // and is written straight into the Format_RGB888 picture.
    picture_output(int rows, int cols, int type, bool input_order_kept = false);

    cv::Mat view;

    QImage take();

private:
    QImage picture;
};

// True for the three 32-bit formats (RGB32, ARGB32, ARGB32_Premultiplied).
bool is_32bit_picture(const QImage& picture);

// The colour table of every 8-bit picture this library returns: entry i is opaque grey i.
const QVector<QRgb>& grey_colour_table();
