#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QSize>
#include <QTransform>

#include <memory>

// The per-frame step of a fused live view: the visible picture of a dual-sensor camera fitted onto
// its infrared picture and blended in, produced directly at the size of the view that shows it.
// The fit is either the camera's fixed calibration (as image_fusion applies it) or a homography
// found by registration (fusion_alignment). The blend is image_fusion's: saturate(0.8 × visible +
// 1.0 × infrared), every channel alike, so bright areas saturate. Both pictures are sampled at the
// nearest pixel (image_fusion's fast resampling), the visible one through a table computed once per
// fit and set of sizes; the whole step runs on the calling thread.
//
// The homography is tied to the picture sizes it was found for; pictures of other sizes (a view
// that was resized, a decoder that scales) are mapped through it by scaling, so it stays valid
// until the optics change (zoom).
//
// Not thread-safe: one object per view, used from one thread at a time.
class OSKEL_EXPORT fusion_blender
{
public:
    fusion_blender();
    ~fusion_blender();
    fusion_blender(const fusion_blender&) = delete;
    fusion_blender& operator=(const fusion_blender&) = delete;

    // Back to the fixed calibration with this divisor (35: the lens setting the calibration was
    // made at). False, and nothing changed, when the divisor is not positive.
    bool use_calibration(int scale_divisor);
    // Fits with `infrared_to_visible`, which maps infrared picture coordinates (of a picture of
    // `infrared_size`) to visible picture coordinates (of `visible_size`). False, and nothing
    // changed, for empty sizes or a transform that cannot be inverted.
    bool use_homography(const QTransform& infrared_to_visible, QSize visible_size, QSize infrared_size);
    bool has_homography() const;

    // The infrared picture's field of view at `view_size`, the visible picture blended in where it
    // reaches. Both pictures 32-bit (Format_RGB32, ARGB32 or ARGB32_Premultiplied) of any size;
    // the result is Format_RGB32 of `view_size`. Null when a picture is null or of another format,
    // or the size is empty.
    QImage fuse(const QImage& visible, const QImage& infrared, QSize view_size) const;

    // Where a point of an infrared picture of `infrared_size` lands in a visible picture of
    // `visible_size` with the fit in use.
    QPointF infrared_to_visible(QPointF at, QSize infrared_size, QSize visible_size) const;

private:
    struct state;
    std::unique_ptr<state> d;
};
