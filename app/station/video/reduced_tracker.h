#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>

#include <mutex>

class tracking_cv;

// The PC tracker on a reduced copy of the live picture. A tracker step works on a search window
// twice the target box each way, in Fourier transforms of that window: its cost grows with the box's
// area and with awkward window sizes. Some 25 ms for a box a sixth of a 720p picture at full size,
// longer than a frame interval; about 2 ms here.
//
// - Each picture is reduced by a whole factor, each tracker pixel the average of a square of the
//   picture's, so that the chosen box covers at most `full_resolution_area` tracker pixels. Whole
//   factors keep a target that moves by a few pixels looking the same from picture to picture; the
//   uneven weights of a fractional scale change its look, and the tracker follows that change
//   (on the tests' moving 200 x 120 target: 2 px off at a factor of 4, 9 px at 4.27). Smaller areas
//   cost less but lose the target's detail (8-10 px off at a factor of 7).
// - The box handed to the tracker is widened, about its centre, to the next size whose window is a
//   product of 2, 3, 5 and 7 (53 x 30 tracker pixels become 54 x 30: 2.0 instead of 2.9 ms a step;
//   59 wide becomes 60: 2.1 instead of 3.6 ms). The box reported back has the size the operator chose,
//   centred where the tracker found the target.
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

    // Largest box, in the tracker's own pixels.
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
    // The smallest whole length of at least `length` whose double has no prime factor above 7.
    static int smooth_length(double length);

private:
    QImage reduced(const QImage &frame) const;

    tracking_cv *const cv_tracker;
    mutable std::mutex lock;
    QSize picture;
    int factor = 1;
    QSize work;
    QSizeF chosen; // the operator's box, in the pixels of `picture`
};
