#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <mutex>

class tracking_cv;

// The PC tracker on a reduced copy of the live picture. A tracker step costs about as much as the
// target box has pixels: some 25 ms for a box a sixth of a 720p picture, longer than a frame interval,
// against 3 ms for 64 x 36 pixels. Each picture is therefore handed to the tracker scaled down so that
// the box the operator chose covers at most `work_area` pixels, and the box the tracker finds is
// scaled back to the picture. (The tracker halves the window of such boxes itself, so for that sixth
// of a 720p picture one of its feature cells spans about 7 of the picture's pixels, against 2 at full
// size; a moving target is still followed to within a few pixels.) The reduction is fixed when the
// target is chosen, so every step of one track sees pictures of the same size (a view resized
// meanwhile only stretches them).
//
// start() runs in the GUI thread, step() in the decode thread's tracker worker: the reduction and
// the tracker's own state change together under one lock.
class reduced_tracker
{
public:
    explicit reduced_tracker(tracking_cv *tracker);

    // Largest box, in the tracker's own pixels. Smaller boxes are tracked at full resolution.
    static constexpr double work_area = 64.0 * 36.0;

    // A new target: `box` in the pixels of `frame`. False when the tracker refuses it (no extent, or
    // outside the picture); the tracker then tracks nothing.
    bool start(const QImage &frame, const QRectF &box);
    // One step on the next picture: the target's box in that picture's pixels, or an empty box when
    // there is no target or it was lost on this picture.
    QRectF step(const QImage &frame);

    // The size pictures are reduced to for the current target (empty before the first start).
    QSize work_size() const;
    tracking_cv *tracker() const { return cv_tracker; }

    // The reduction for a box of `box` in a picture of `picture`: the size the tracker works on.
    static QSize reduced_size(const QSize &picture, const QSizeF &box);

private:
    QImage reduced(const QImage &frame) const;

    tracking_cv *const cv_tracker;
    mutable std::mutex lock;
    QSize work;
};
