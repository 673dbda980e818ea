#include <oskel/fusion_blender.h>

#include "mat_conversion.h"

#include <QDebug>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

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

} // namespace

struct fusion_blender::state
{
    int divisor = calibration_zoom;
    bool homography_set = false;
    QTransform homography; // infrared → visible, for the sizes below
    QSize visible_size;
    QSize infrared_size;
    // Where each view pixel reads the visible picture, in OpenCV's fixed-point form: computed once
    // per fit and set of sizes, so a frame costs one table lookup per pixel instead of a projection.
    mutable cv::Mat map_xy, map_fraction; // the fraction table stays empty: nearest-pixel reads
    // Output pictures handed out earlier: one the caller has let go of is written again, which saves
    // the fresh pages (and their faults) of a new 3.7 MB picture per frame.
    mutable QImage outputs[3];
    mutable int next_output = 0;
    mutable QTransform mapped_for;
    mutable QSize mapped_view, mapped_visible;

    // Taken out of its slot, so that writing to it does not copy it; keep() puts it back.
    QImage output(QSize size, int* slot) const
    {
        for (int i = 0; i < 3; ++i) {
            if (outputs[i].size() == size && outputs[i].isDetached()) {
                *slot = i;
                return std::move(outputs[i]);
            }
        }
        *slot = next_output;
        next_output = (next_output + 1) % 3;
        outputs[*slot] = QImage();
        return QImage(size, QImage::Format_RGB32);
    }
    void keep(const QImage& picture, int slot) const { outputs[slot] = picture; }

    void prepare_map(const QTransform& view_to_visible, QSize view, QSize visible) const
    {
        if (!map_xy.empty() && mapped_for == view_to_visible && mapped_view == view && mapped_visible == visible)
            return;
        cv::Mat xs(view.height(), view.width(), CV_32F), ys(view.height(), view.width(), CV_32F);
        for (int y = 0; y < view.height(); ++y) {
            float* x_row = xs.ptr<float>(y);
            float* y_row = ys.ptr<float>(y);
            for (int x = 0; x < view.width(); ++x) {
                const QPointF at = view_to_visible.map(QPointF(x, y));
                x_row[x] = float(at.x());
                y_row[x] = float(at.y());
            }
        }
        cv::convertMaps(xs, ys, map_xy, map_fraction, CV_16SC2, true);
        mapped_for = view_to_visible;
        mapped_view = view;
        mapped_visible = visible;
    }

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
        int slot = 0;
        QImage fused = d->output(view_size, &slot);
        cv::Mat out(fused.height(), fused.width(), CV_8UC4, fused.bits(), size_t(fused.bytesPerLine()));
        const cv::Size size(view_size.width(), view_size.height());
        // One frame is a few milliseconds of work for one core. Spread over OpenCV's thread pool it
        // costs more processor time than it saves (the pool's threads wait actively for the next
        // piece), on a machine whose other cores decode video. Inside a parallel region OpenCV runs
        // every call serially in the calling thread, so the step runs as one region of one piece.
        cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) {
            // The view shows the infrared field of view. Nearest pixel: a bilinear scaling of the
            // infrared picture would be a third of the frame's cost, for a picture whose detail is
            // coarse anyway.
            cv::resize(r, out, size, 0, 0, cv::INTER_NEAREST);
            // view → infrared → visible: each view pixel reads the visible picture where the fit puts it.
            const QTransform view_to_visible =
                scaling(view_size, infrared.size()) * d->fit(visible.size(), infrared.size());
            d->prepare_map(view_to_visible, view_size, visible.size());
            // Nearest-pixel sampling, as image_fusion's fast resampling: a bilinear remap of four
            // channels costs three times as much. Warped and blended a band of rows at a time, so the
            // warped rows are still in the cache when they are blended.
            constexpr int band = 16;
            cv::Mat warped(band, size.width, CV_8UC4);
            for (int y = 0; y < size.height; y += band) {
                const int rows = std::min(band, size.height - y);
                cv::Mat warped_rows = warped.rowRange(0, rows);
                cv::remap(v, warped_rows, d->map_xy.rowRange(y, y + rows), cv::noArray(), cv::INTER_NEAREST,
                          cv::BORDER_CONSTANT, cv::Scalar::all(0));
                cv::Mat rows_out = out.rowRange(y, y + rows);
                cv::addWeighted(warped_rows, visible_weight, rows_out, infrared_weight, 0.0, rows_out);
            }
        });
        if (out.data != fused.constBits()) {
            qDebug("fusion_blender: the blend did not stay in the picture");
            return QImage();
        }
        d->keep(fused, slot);
        return fused;
    } catch (const std::exception& e) {
        qDebug("fusion_blender::fuse failed: %s", e.what());
        return QImage();
    }
}
