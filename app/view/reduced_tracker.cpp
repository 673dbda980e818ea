#include "reduced_tracker.h"

#include <oskel/tracking_cv.h>

#include <algorithm>
#include <cmath>

reduced_tracker::reduced_tracker(tracking_cv *tracker)
    : cv_tracker(tracker)
{
}

QSize reduced_tracker::reduced_size(const QSize &picture, const QSizeF &box)
{
    const double area = box.width() * box.height();
    if (picture.isEmpty() || !(area > work_area))
        return picture;
    const double k = std::sqrt(work_area / area);
    return QSize(std::max(1, int(std::lround(picture.width() * k))), std::max(1, int(std::lround(picture.height() * k))));
}

QImage reduced_tracker::reduced(const QImage &frame) const
{
    if (frame.size() == work)
        return frame;
    // Area-averaging keeps the target's texture; sampling single pixels would alias it into noise
    // that the tracker would chase.
    return frame.scaled(work, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool reduced_tracker::start(const QImage &frame, const QRectF &box)
{
    if (!cv_tracker)
        return false;
    std::lock_guard<std::mutex> locked(lock);
    work = reduced_size(frame.size(), box.size());
    const double kx = frame.isNull() ? 1.0 : double(work.width()) / frame.width();
    const double ky = frame.isNull() ? 1.0 : double(work.height()) / frame.height();
    return cv_tracker->update_track_window(frame.isNull() ? frame : reduced(frame), box.x() * kx, box.y() * ky,
                                           box.width() * kx, box.height() * ky);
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
    const double kx = double(frame.width()) / work.width();
    const double ky = double(frame.height()) / work.height();
    return QRectF(x * kx, y * ky, w * kx, h * ky);
}

QSize reduced_tracker::work_size() const
{
    std::lock_guard<std::mutex> locked(lock);
    return work;
}
