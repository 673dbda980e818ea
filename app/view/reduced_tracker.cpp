#include "reduced_tracker.h"

#include <oskel/tracking_cv.h>

#include <algorithm>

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
    // Qt's smooth scale averages areas, with its vector code; on the whole squares only (a view of
    // the same pixels, not a copy) every output pixel is exactly one square.
    const QImage squares(source.constBits(), std::min(source.width(), reduced.width() * n),
                         std::min(source.height(), reduced.height() * n), source.bytesPerLine(), source.format());
    return squares.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
    const double k = 1.0 / factor;
    return cv_tracker->update_track_window(frame.isNull() ? frame : reduced(frame), box.x() * k, box.y() * k,
                                           box.width() * k, box.height() * k);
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
    return QRectF(x * kx, y * ky, w * kx, h * ky);
}

QSize reduced_tracker::work_size() const
{
    std::lock_guard<std::mutex> locked(lock);
    return work;
}
