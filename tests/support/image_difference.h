#pragma once

#include <QImage>

#include <algorithm>
#include <cstdlib>

// The largest difference of any colour channel between two pictures of the same size, or -1 when
// the sizes differ. Pictures composed through an intermediate translucent pixmap differ from a
// direct paint by rounding only (up to 3 units where translucent icon edges meet a translucent
// background); a changed text or state differs by far more.
constexpr int rounding = 4;

inline int max_channel_difference(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int row = 0; row < x.height(); ++row) {
        const QRgb *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const QRgb *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            worst = std::max({worst, std::abs(qRed(p[col]) - qRed(q[col])), std::abs(qGreen(p[col]) - qGreen(q[col])),
                              std::abs(qBlue(p[col]) - qBlue(q[col])), std::abs(qAlpha(p[col]) - qAlpha(q[col]))});
        }
    }
    return worst;
}
