#pragma once

#include <oskel/oskel_global.h>

#include <QImage>
#include <QObject>

#include <memory>

// The PC-side single-target tracker (OpenCV's KCF, detection threshold 0.3). The live view hands it
// the frame and the box the operator dragged, then one frame per repaint; every frame it reports the
// box's new position and returns the frame with the box drawn in red.
//
// Frames: 32-bit pictures and Format_RGB888 are tracked in colour; Format_Indexed8 pictures are
// tracked as grey. Every other format, and a null frame, is refused: update_track_window returns
// false and refresh_frame returns the frame unchanged.
//
// The calls may come from different threads (the live view's decode thread steps the tracker while
// the GUI thread starts or drops it): they are serialised, so one call waits for a running step.
// track_started is written under the same lock; read it from the thread that starts tracking.
class OSKEL_EXPORT tracking_cv : public QObject
{
    Q_OBJECT

public:
    tracking_cv();
    ~tracking_cv() override;

    // Starts tracking the box (x, y, width, height), in pixels of `frame`, with a fresh tracker.
    // False, with track_started false, when the frame is null or unusable or the tracker refuses the
    // box (for example one that is less than a pixel wide or high, as a click without a drag gives).
    bool update_track_window(QImage frame, double x, double y, double width, double height);

    // Moves the tracker one frame on. On success: a new Format_RGB888 picture of the frame with the box
    // outlined in red (3 pixels) at its rounded position, and the unrounded box in the four
    // out-parameters. Otherwise (not tracking, null frame, target lost) `frame` itself comes back and
    // the out-parameters are not written, so callers set them before each call.
    QImage refresh_frame(QImage frame, double& x, double& y, double& width, double& height);

    // Drops the tracker; frames pass through refresh_frame unchanged until the next successful
    // update_track_window. track_started is left as it is.
    void close_track();

    // Whether a tracker instance exists (it does from the first update_track_window with a usable
    // frame until close_track).
    bool has_tracker() const;

    // True once update_track_window has succeeded; false again at the start of the next one.
    bool track_started = false;

private:
    struct tracking_state;
    std::unique_ptr<tracking_state> state;
};
