#include "reduced_tracker.h"

#include <oskel/tracking_cv.h>

#include <algorithm>
#include <cmath>

reduced_tracker::reduced_tracker(tracking_cv *tracker)
    : cv_tracker(tracker)
{
}

int reduced_tracker::reduction_factor(const QSizeF &box)
{
    const double area = box.width() * box.height();
    if (!(area > full_resolution_area))
        return 1;
    // Counted up rather than taken from a square root, which for a box of exactly 16 times the area
    // can come out a hair above 4 and round up to 5.
    int n = 2;
    while (area / (double(n) * n) > full_resolution_area * (1 + 1e-9))
        ++n;
    return n;
}

QSize reduced_tracker::reduced_size(const QSize &picture, const QSizeF &box)
{
    if (picture.isEmpty())
        return picture;
    const int n = reduction_factor(box);
    return QSize(std::max(1, picture.width() / n), std::max(1, picture.height() / n));
}

QImage reduced_tracker::square_average(const QImage &frame, int n)
{
    if (n <= 1 || frame.isNull())
        return frame;
    const QImage source = frame.depth() == 32 ? frame : frame.convertToFormat(QImage::Format_RGB32);
    const QSize reduced(std::max(1, source.width() / n), std::max(1, source.height() / n));
    // Qt's smooth scale averages areas, with its vector code (0.35-0.6 ms for 720p by 4, against 0.9 ms
    // for a plain 64-bit-lane loop); on the whole squares only (a view of the same pixels, not a copy)
    // every output pixel is exactly one square.
    const QImage squares(source.constBits(), std::min(source.width(), reduced.width() * n),
                         std::min(source.height(), reduced.height() * n), source.bytesPerLine(), source.format());
    return squares.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int reduced_tracker::smooth_length(double length)
{
    int n = std::max(1, int(std::ceil(length - 1e-9)));
    for (;; ++n) {
        int rest = 2 * n;
        for (const int prime : {2, 3, 5, 7})
            while (rest % prime == 0)
                rest /= prime;
        if (rest == 1)
            return n;
    }
}

QImage reduced_tracker::reduced(const QImage &frame) const
{
    if (frame.size() == work)
        return frame;
    if (frame.size() == picture)
        return square_average(frame, factor);
    // A picture of another size than the target's (the view was resized): stretched to the track's size.
    return frame.scaled(work, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool reduced_tracker::start(const QImage &frame, const QRectF &box)
{
    if (!cv_tracker)
        return false;
    std::lock_guard<std::mutex> locked(lock);
    picture = frame.size();
    factor = reduction_factor(box.size());
    work = reduced_size(frame.size(), box.size());
    chosen = box.size();
    const double k = 1.0 / factor;
    const QPointF centre = box.center() * k;
    // Widened only where the box has a sane extent; any other box is the tracker's to refuse.
    const auto widened = [](double length) { return length > 0 && length < 1e6 ? smooth_length(length) : length; };
    const double w = widened(box.width() * k);
    const double h = widened(box.height() * k);
    return cv_tracker->update_track_window(frame.isNull() ? frame : reduced(frame), centre.x() - w / 2,
                                           centre.y() - h / 2, w, h);
}

QRectF reduced_tracker::step(const QImage &frame)
{
    if (!cv_tracker || frame.isNull())
        return QRectF();
    std::lock_guard<std::mutex> locked(lock);
    if (work.isEmpty())
        return QRectF();
    // Left as they are when the tracker has no target or lost it.
    double x = 0, y = 0, w = 0, h = 0;
    cv_tracker->refresh_frame(reduced(frame), x, y, w, h);
    if (!(w > 0 && h > 0))
        return QRectF();
    // A tracker pixel spans `factor` picture pixels, counted from the top left (the reduction drops the
    // right and bottom rest); a stretched picture maps as a whole.
    const bool same = frame.size() == picture;
    const double kx = same ? factor : double(frame.width()) / work.width();
    const double ky = same ? factor : double(frame.height()) / work.height();
    const QSizeF size(chosen.width() / factor * kx, chosen.height() / factor * ky);
    const QPointF centre((x + w / 2) * kx, (y + h / 2) * ky);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QSize reduced_tracker::work_size() const
{
    std::lock_guard<std::mutex> locked(lock);
    return work;
}
