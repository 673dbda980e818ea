#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QObject>
#include <QSize>

// Blends the picture of a dual-sensor camera's visible channel into its infrared picture.
// Stateless; any thread may use its own or a shared object.
class OSKEL_EXPORT image_fusion : public QObject
{
    Q_OBJECT

public:
    image_fusion();
    ~image_fusion() override;

    // Fits the visible picture's field of view onto the infrared one with the camera's fixed
    // calibration (zoom by 35 / scale_divisor, then a window 2.5 % narrower and about 15 % taller,
    // padded with black where it leaves the picture), scales both to `size` and blends them as
    // image_fusion_roi does over the whole picture. Null picture when scale_divisor <= 0, when either
    // picture is null, or when the two pictures do not convert to the same channel count (for
    // example a 32-bit visible picture and a 24-bit infrared one).
    QImage fusion_double_camera(int scale_divisor, const QImage& visiable_image, const QImage& infrared_image,
                                QSize size);

    // A copy of `base` in which the region (x, y, width, height) becomes
    // saturate(0.8 * target + 1.0 * base), every channel alike. `base` itself is not changed.
    // Formats as for the filters: 32-bit pictures come back as Format_ARGB32, Format_RGB888 as
    // Format_RGB888, Format_Indexed8 as grey Format_Indexed8. Null picture when either picture is
    // null or of another format, when the region is empty or not wholly inside `base`, or when
    // `target` is not exactly the region's size with the same channel count as `base`.
    QImage image_fusion_roi(int x, int y, int width, int height, const QImage& base, const QImage& target);
};
