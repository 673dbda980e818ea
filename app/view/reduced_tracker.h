#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <mutex>

class tracking_cv;

// The PC tracker on a reduced copy of the live picture. A tracker step costs about as much as the
// target box has pixels: some 25 ms for a box a sixth of a 720p picture, longer than a frame interval.
// Each picture is therefore handed to the tracker reduced by a whole factor, each tracker pixel the
// average of a square of the picture's, so that the box the operator chose covers at most
// `full_resolution_area` tracker pixels; the box the tracker finds is scaled back to the picture.
//
// Why that area: the tracker searches a window twice the box each way and halves the whole picture
// itself when that window exceeds 80 x 80 pixels. Reducing exactly that far spares it the halving
// (and the work on a picture four times larger) while it sees the target in as many pixels. Why
// whole factors: a target moving by a few pixels keeps its look under a square average, whereas
// the uneven weights of a fractional scale change it from picture to picture, and the tracker
// follows that change (2 px off at a factor of 4, 9 px at 4.27, on the tests' moving 200 x 120 target).
//
// The reduction is fixed when the target is chosen, so every step of one track sees pictures of the
// same size (a view resized meanwhile only stretches them).
//
// start() runs in the GUI thread, step() in the decode thread's tracker worker: the reduction and
// the tracker's own state change together under one lock.
class reduced_tracker
{
public:
    explicit reduced_tracker(tracking_cv *tracker);

    // Largest box, in the tracker's own pixels, that it follows without halving its picture.
    static constexpr double full_resolution_area = 40.0 * 40.0;

    // A new target: `box` in the pixels of `frame`. False when the tracker refuses it (no extent, or
    // outside the picture); the tracker then tracks nothing.
    bool start(const QImage &frame, const QRectF &box);
    // One step on the next picture: the target's box in that picture's pixels, or an empty box when
    // there is no target or it was lost on this picture.
    QRectF step(const QImage &frame);

    // The size pictures are reduced to for the current target (empty before the first start).
    QSize work_size() const;
    tracking_cv *tracker() const { return cv_tracker; }

    // The whole factor a picture is reduced by for a box of `box` (1: not at all).
    static int reduction_factor(const QSizeF &box);
    // The size the tracker works on for a box of `box` in a picture of `picture`.
    static QSize reduced_size(const QSize &picture, const QSizeF &box);
    // `frame` reduced `factor` times each way: each pixel the mean (to within one unit) of a factor x factor
    // square (right and bottom rest dropped), in the frame's 32-bit format (other formats are
    // converted to RGB32 first). A factor of 1 gives the frame itself.
    static QImage square_average(const QImage &frame, int factor);

private:
    QImage reduced(const QImage &frame) const;

    tracking_cv *const cv_tracker;
    mutable std::mutex lock;
    QSize picture;
    int factor = 1;
    QSize work;
};
