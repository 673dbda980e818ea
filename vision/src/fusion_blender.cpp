#include <oskel/fusion_blender.h>

#include "mat_conversion.h"

#include <QDebug>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <exception>

namespace {

// The fixed calibration's zoom numerator, as image_fusion applies it.
constexpr int calibration_zoom = 35;
constexpr double visible_weight = 0.8;
constexpr double infrared_weight = 1.0;

// Pixel-centre scaling from a picture of size `from` to one of size `to`.
QTransform scaling(QSizeF from, QSizeF to)
{
    const double sx = to.width() / from.width();
    const double sy = to.height() / from.height();
    return QTransform(sx, 0, 0, sy, 0.5 * sx - 0.5, 0.5 * sy - 0.5);
}

// image_fusion's calibration as a mapping from infrared coordinates to visible coordinates: the
// infrared frame shows a window (left, top, cw, ch) of the visible picture zoomed by 35 / divisor.
// Same integer steps as image_fusion, so the two fits agree.
QTransform calibration(int divisor, QSize visible, QSize infrared)
{
    const int w0 = visible.width();
    const int h0 = visible.height();
    const double W = double(qint64(w0) * calibration_zoom / divisor);
    const double H = double(qint64(h0) * calibration_zoom / divisor);
    const int cw = w0 - w0 / 40;
    const int ch = h0 + (2 * h0) / 13;
    const double left = cw / 40 + (int(W) - w0) / 2;
    const double top = ch / 20 + (int(H) - h0) / 2;
    // x_visible = (left + x_ir * cw / w_ir) * w0 / W
    const double sx = double(cw) / infrared.width() * w0 / W;
    const double sy = double(ch) / infrared.height() * h0 / H;
    return QTransform(sx, 0, 0, sy, left * w0 / W, top * h0 / H);
}

// QTransform works on row vectors; OpenCV wants the column-vector matrix.
cv::Matx33d to_matx(const QTransform& t)
{
    return cv::Matx33d(t.m11(), t.m21(), t.m31(), t.m12(), t.m22(), t.m32(), t.m13(), t.m23(), t.m33());
}

} // namespace

struct fusion_blender::state
{
    int divisor = calibration_zoom;
    bool homography_set = false;
    QTransform homography; // infrared → visible, for the sizes below
    QSize visible_size;
    QSize infrared_size;
    // The warped visible picture, kept between frames so the per-frame step allocates nothing.
    mutable cv::Mat warped;

    QTransform fit(QSize visible, QSize infrared) const
    {
        if (!homography_set)
            return calibration(divisor, visible, infrared);
        return scaling(infrared, infrared_size) * homography * scaling(visible_size, visible);
    }
};

fusion_blender::fusion_blender()
    : d(std::make_unique<state>())
{
}

fusion_blender::~fusion_blender() = default;

bool fusion_blender::use_calibration(int scale_divisor)
{
    if (scale_divisor <= 0)
        return false;
    d->divisor = scale_divisor;
    d->homography_set = false;
    return true;
}

bool fusion_blender::use_homography(const QTransform& infrared_to_visible, QSize visible_size, QSize infrared_size)
{
    if (visible_size.isEmpty() || infrared_size.isEmpty() || !infrared_to_visible.isInvertible())
        return false;
    d->homography = infrared_to_visible;
    d->visible_size = visible_size;
    d->infrared_size = infrared_size;
    d->homography_set = true;
    return true;
}

bool fusion_blender::has_homography() const
{
    return d->homography_set;
}

QPointF fusion_blender::infrared_to_visible(QPointF at, QSize infrared_size, QSize visible_size) const
{
    if (infrared_size.isEmpty() || visible_size.isEmpty())
        return QPointF();
    return d->fit(visible_size, infrared_size).map(at);
}

QImage fusion_blender::fuse(const QImage& visible, const QImage& infrared, QSize view_size) const
{
    if (!is_32bit_picture(visible) || !is_32bit_picture(infrared) || view_size.isEmpty())
        return QImage();
    const cv::Mat v = qimage_to_mat(visible);
    const cv::Mat r = qimage_to_mat(infrared);
    if (v.empty() || r.empty())
        return QImage();
    try {
        QImage fused(view_size, QImage::Format_RGB32);
        cv::Mat out(fused.height(), fused.width(), CV_8UC4, fused.bits(), size_t(fused.bytesPerLine()));
        const cv::Size size(view_size.width(), view_size.height());
        // The view shows the infrared field of view.
        cv::resize(r, out, size, 0, 0, cv::INTER_LINEAR);
        // view → infrared → visible: each view pixel reads the visible picture where the fit puts it.
        const QTransform view_to_visible =
            scaling(view_size, infrared.size()) * d->fit(visible.size(), infrared.size());
        if (view_to_visible.type() <= QTransform::TxScale || view_to_visible.isAffine()) {
            const cv::Matx33d m = to_matx(view_to_visible);
            const cv::Matx23d affine(m(0, 0), m(0, 1), m(0, 2), m(1, 0), m(1, 1), m(1, 2));
            cv::warpAffine(v, d->warped, affine, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT,
                           cv::Scalar::all(0));
        } else {
            cv::warpPerspective(v, d->warped, cv::Mat(to_matx(view_to_visible)), size,
                                cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_CONSTANT, cv::Scalar::all(0));
        }
        cv::addWeighted(d->warped, visible_weight, out, infrared_weight, 0.0, out);
        if (out.data != fused.constBits()) {
            qDebug("fusion_blender: the blend did not stay in the picture");
            return QImage();
        }
        return fused;
    } catch (const std::exception& e) {
        qDebug("fusion_blender::fuse failed: %s", e.what());
        return QImage();
    }
}
