#include <oskel/tracking_cv.h>

#include "mat_conversion.h"
#include "track_box.h"

#include <QDebug>

#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>

namespace {

// The library default of 0.5 drops the target too readily on the moving, vibrating gimbal picture.
constexpr float detection_threshold = 0.3f;

// The tracker's input: B, G, R. Four channels lose the fourth byte; grey is expanded so the box can
// be drawn in colour. Unusable frames leave `work_frame` empty.
void to_work_frame(const QImage& frame, cv::Mat& work_frame)
{
    const cv::Mat m = qimage_to_mat(frame);
    switch (m.empty() ? 0 : m.channels()) {
    case 4:
        cv::cvtColor(m, work_frame, cv::COLOR_BGRA2BGR);
        break;
    case 3:
        work_frame = m;
        break;
    case 1:
        cv::cvtColor(m, work_frame, cv::COLOR_GRAY2BGR);
        break;
    default:
        work_frame.release();
        break;
    }
}

// Nearest whole pixel, halves to the even neighbour (the default floating-point rounding mode).
// Values far outside any picture are pinned so the outline arithmetic cannot overflow.
int round_half_even(double v)
{
    if (!std::isfinite(v))
        return 0;
    return static_cast<int>(std::clamp(std::nearbyint(v), -1.0e8, 1.0e8));
}

} // namespace

void draw_track_box(cv::Mat& frame, const cv::Rect2d& box)
{
    const cv::Rect rounded(round_half_even(box.x), round_half_even(box.y), round_half_even(box.width),
                           round_half_even(box.height));
    // OpenCV rasterises a thickness-3 line five pixels wide; three one-pixel outlines, on the edge
    // and one pixel either side of it, give the 3-pixel band the operator is meant to see.
    const cv::Scalar red(0, 0, 255);
    cv::rectangle(frame, rounded + cv::Point(-1, -1) + cv::Size(2, 2), red, 1, cv::LINE_8);
    if (rounded.width > 0 && rounded.height > 0)
        cv::rectangle(frame, rounded, red, 1, cv::LINE_8);
    if (rounded.width > 2 && rounded.height > 2)
        cv::rectangle(frame, rounded + cv::Point(1, 1) - cv::Size(2, 2), red, 1, cv::LINE_8);
}

struct tracking_cv::tracking_state
{
    std::mutex lock;  // held for the whole of each public call
    cv::Ptr<cv::legacy::TrackerKCF> tracker;
    // Reused from frame to frame so the per-frame path does not allocate.
    cv::Mat work_frame;
    cv::Rect2d track_window { 0, 0, 0, 0 };
    // The picture handed out last time. The live view paints it and lets it go before the next
    // frame, so its pixels can usually be written again instead of allocating a new frame.
    QImage output;

    QImage output_picture();
};

QImage tracking_cv::tracking_state::output_picture()
{
    // Reuse only what nobody else holds any more: a picture the caller still keeps is never touched.
    if (output.isDetached() && output.width() == work_frame.cols && output.height() == work_frame.rows
        && output.format() == QImage::Format_RGB888) {
        cv::Mat rgb(output.height(), output.width(), CV_8UC3, output.bits(),
                    static_cast<size_t>(output.bytesPerLine()));
        cv::cvtColor(work_frame, rgb, cv::COLOR_BGR2RGB);
    } else {
        output = mat_to_qimage(work_frame);
    }
    return output;
}

tracking_cv::tracking_cv()
    : state(std::make_unique<tracking_state>())
{
    qDebug("version %s", CV_VERSION);
}

tracking_cv::~tracking_cv() = default;

bool tracking_cv::update_track_window(QImage frame, double x, double y, double width, double height)
{
    std::lock_guard<std::mutex> locked(state->lock);
    track_started = false;
    qDebug("update_track_window");
    if (frame.isNull())
        return false;

    cv::legacy::TrackerKCF::Params params;
    params.detect_thresh = detection_threshold;
    state->tracker.release();
    state->tracker = cv::legacy::TrackerKCF::create(params);
    state->track_window = cv::Rect2d(x, y, width, height);
    to_work_frame(frame, state->work_frame);

    const bool finite = std::isfinite(x) && std::isfinite(y) && std::isfinite(width) && std::isfinite(height);
    bool accepted = false;
    if (finite && !state->work_frame.empty()) {
        try {
            accepted = state->tracker->init(state->work_frame, state->track_window);
            // OpenCV's KCF only records the box in init and learns the target's appearance in its first
            // update, without detecting. Left to the next live frame, that update would learn whatever
            // lies under the box once the target has moved on, and the box would trail the target by
            // that first frame's motion for good. Learning from the frame the operator marked keeps
            // the box on the target; the box itself comes back unchanged.
            if (accepted) {
                cv::Rect2d learned = state->track_window;
                accepted = state->tracker->update(state->work_frame, learned);
            }
        } catch (const std::exception& e) {
            // KCF throws on boxes under a pixel and on boxes it cannot place in the frame.
            qDebug("%s", e.what());
        }
    }
    if (!accepted) {
        qDebug("tracker init fail");
        return false;
    }
    qDebug("tracker init success");
    track_started = true;
    return true;
}

QImage tracking_cv::refresh_frame(QImage frame, double& x, double& y, double& width, double& height)
{
    std::lock_guard<std::mutex> locked(state->lock);
    if (!track_started || frame.isNull() || !state->tracker || state->track_window.width == 0
        || state->track_window.height == 0)
        return frame;
    to_work_frame(frame, state->work_frame);
    if (state->work_frame.rows == 0 || state->work_frame.cols == 0)
        return frame;

    // The tracker writes the new box only on success; a throwing step counts as a lost target.
    cv::Rect2d window = state->track_window;
    bool found = false;
    try {
        found = state->tracker->update(state->work_frame, window);
    } catch (const std::exception& e) {
        qDebug("%s", e.what());
    }
    if (!found)
        return frame;
    state->track_window = window;

    draw_track_box(state->work_frame, state->track_window);
    x = state->track_window.x;
    y = state->track_window.y;
    width = state->track_window.width;
    height = state->track_window.height;
    return state->output_picture();
}

void tracking_cv::close_track()
{
    std::lock_guard<std::mutex> locked(state->lock);
    state->tracker.release();
}

bool tracking_cv::has_tracker() const
{
    std::lock_guard<std::mutex> locked(state->lock);
    return static_cast<bool>(state->tracker);
}
