#pragma once

#include <varnak/device_codes.h>

#include <QByteArray>
#include <QMutex>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QString>

// The simulated gimbal and camera: one object shared by every server of the simulator and by the
// scene renderer, so the video, the camera pages and the telemetry all show the same device.
// Servers run on different threads (the RTSP server has its own loop), hence the lock; every
// read returns a consistent copy.
struct gimbal_snapshot
{
    double pan_deg = 0.0;      // positive right
    double tilt_deg = 0.0;     // positive up, -90 looks straight down
    double pan_rate = 0.0;     // deg/s currently commanded
    double tilt_rate = 0.0;
    double zoom = 1.0;         // optical zoom factor, 1..30
    int zoom_action = 3;       // last zoom command: 1 in, 2 out, 3 stop
    int focus_action = 3;
    bool follow_head = false;
    bool recording = false;
    int photo_mode = 0;        // last cameraModeSet mode
    int photos_taken = 0;
    bool tracking = false;
    QRect track_rect;          // frame units of the first stream: 0..8192 across width and height
    int image_effect = 0;
    int bad_crc_frames = 0;
    int frames_accepted = 0;
    // Gimbal command details (command port and relay).
    qint64 rate_command_ms = -1; // arrival of the last rate command; motion stops 200 ms after it
    qint64 advanced_ms = -1;     // time up to which pan, tilt and zoom have been integrated
    double zoom_second = 1.0;    // second imaging channel
    int zoom_second_action = 3;
    int track_channel = dest_main_channel; // destination byte of the last tracking command
    bool burst = false;          // burst photos running
    qint64 next_burst_ms = 0;
    QPoint zoom_point;           // last point zoom, offsets from the centre (x right, y up, +-10000)
    QPoint focus_point;          // last point focus, frame units
    bool pc_tracking = false;    // PC-side tracker steering the gimbal
    QPoint pc_track_offset;
    QByteArray tuning[3];        // six control-loop bytes per axis
    QByteArray limits;           // four angle-limit bytes
    int calibrations = 0;
    int unknown_frames = 0;
    int last_command = -1;       // id of the last accepted command frame
    // The camera's clock: seconds ahead of the PC's, and whether a client has set it since start.
    qint64 camera_clock_offset_s = 0;
    bool camera_clock_set = false;
    // The infrared sensor of a dual camera (ir_width 0: none): picture size, horizontal field of
    // view, boresight offset in its pixels, and its pixels per first-stream pixel at equal zoom.
    // A first-stream pixel p lands at (ir size / 2 + offset + (p - first size / 2) * ir_scale *
    // zoom2 / zoom) in the infrared picture.
    int ir_width = 0;
    int ir_height = 0;
    double ir_fov_deg = 0.0;
    QPointF ir_offset;
    double ir_scale = 0.0;
};

class gimbal_state : public QObject
{
    Q_OBJECT

public:
    explicit gimbal_state(QObject *parent = nullptr);

    gimbal_snapshot snapshot() const;

    // Applies a change under the lock; the function receives the state to modify.
    template <typename F>
    void update(F &&change)
    {
        {
            QMutexLocker lock(&mutex);
            change(state);
        }
        Q_EMIT changed();
    }

    // Human- and machine-readable one-line dump ("key=value" pairs), for tests and the console.
    QString describe() const;

Q_SIGNALS:
    void changed();

private:
    mutable QMutex mutex;
    gimbal_snapshot state;
};
