#include <oskel/image_fusion.h>

#include "mat_conversion.h"

#include <QDebug>
#include <QRect>

#include <opencv2/core.hpp>

#include <exception>

namespace {

// Field-of-view calibration between the visible and the infrared sensor: the visible picture is
// zoomed by this over the divisor the caller passes for the current lens setting.
constexpr int calibration_zoom = 35;

} // namespace

image_fusion::image_fusion() = default;
image_fusion::~image_fusion() = default;

QImage image_fusion::fusion_double_camera(int scale_divisor, const QImage& visiable_image,
                                          const QImage& infrared_image, QSize size)
{
    if (scale_divisor <= 0)
        return QImage();
    if (visiable_image.isNull() || infrared_image.isNull()) {
        qDebug("visiable_image or infrared_image is null ");
        return QImage();
    }

    // Working copies; every step below makes a new picture, so the caller's pixels are never written.
    QImage visible = visiable_image;
    QImage infrared = infrared_image;
    const int w0 = visible.width();
    const int h0 = visible.height();

    // 64-bit intermediate: a tiny divisor on a large picture must not overflow the product.
    const qint64 zoomed_w = qint64(w0) * calibration_zoom / scale_divisor;
    const qint64 zoomed_h = qint64(h0) * calibration_zoom / scale_divisor;
    if (zoomed_w > 32767 || zoomed_h > 32767) {
        qDebug("fusion_double_camera: zoomed picture %lld x %lld too large", zoomed_w, zoomed_h);
        return QImage();
    }
    const int W = int(zoomed_w);
    const int H = int(zoomed_h);
    visible = visible.scaled(W, H, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    const int cw = w0 - w0 / 40;
    const int ch = h0 + (2 * h0) / 13;
    const int left = cw / 40 + (W - w0) / 2;
    const int top = ch / 20 + (H - h0) / 2;
    // copy() fills whatever lies outside the picture with zero bytes, i.e. black.
    visible = visible.copy(QRect(left, top, cw, ch));

    visible = visible.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    infrared = infrared.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);

    qDebug("img size %d,%d,%d,%d", visible.width(), visible.height(), infrared.width(), infrared.height());
    return image_fusion_roi(0, 0, size.width(), size.height(), infrared, visible);
}

QImage image_fusion::image_fusion_roi(int x, int y, int width, int height, const QImage& base,
                                      const QImage& target)
{
    // The blend treats every channel alike, so 24-bit pictures are blended in their own R, G, B order.
    const cv::Mat base_view = qimage_to_mat_any_order(base);
    const cv::Mat target_mat = qimage_to_mat_any_order(target);
    if (base_view.empty() || target_mat.empty()) {
        qDebug("base_mat or target_mat is null ");
        return QImage();
    }
    qDebug(" 利用ROI，获取将要理图像的矩形大小 %d %d %d %d ", x, y, width, height);

    if (width <= 0 || height <= 0) {
        qDebug(" imageROI empty ");
        return QImage();
    }
    if (x < 0 || y < 0 || qint64(x) + width > base_view.cols || qint64(y) + height > base_view.rows) {
        qDebug("image_fusion_roi: region %d %d %d %d outside base %d x %d", x, y, width, height, base_view.cols,
               base_view.rows);
        return QImage();
    }
    if (target_mat.cols != width || target_mat.rows != height || target_mat.type() != base_view.type()) {
        qDebug("image_fusion_roi: target %d x %d, %d channels does not fit region %d x %d, %d channels",
               target_mat.cols, target_mat.rows, target_mat.channels(), width, height, base_view.channels());
        return QImage();
    }

    try {
        // The blend writes into a copy: the view of a 32-bit base shares the caller's pixels.
        picture_output out(base_view.rows, base_view.cols, base_view.type(), true);
        base_view.copyTo(out.view);
        cv::Mat roi = out.view(cv::Rect(x, y, width, height));
        cv::addWeighted(target_mat, 0.8, roi, 1.0, 0.0, roi);
        return out.take();
    } catch (const std::exception& e) {
        qDebug("image_fusion_roi failed: %s", e.what());
        return QImage();
    }
}
