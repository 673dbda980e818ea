/*
 * Reads the shared gimbal state. snapshot copies the whole struct while the mutex is held.
 * describe turns one such copy into a single line of key=value pairs, so every value in the line
 * comes from the same moment.
 */
#include "gimbal_state.h"

#include <QDateTime>

gimbal_state::gimbal_state(QObject *parent)
    : QObject(parent)
{
}

gimbal_snapshot gimbal_state::snapshot() const
{
    // The copy is taken while the lock is held and returned after the lock is released, so a
    // half-finished change made inside update is never visible.
    QMutexLocker lock(&mutex);
    return state;
}

QString gimbal_state::describe() const
{
    const gimbal_snapshot s = snapshot();
    // Each .arg fills the lowest-numbered placeholder still left, so the order of the calls must
    // follow %1, %2 and so on. track_rect's right() and bottom() are Qt's inclusive edges, left +
    // width - 1 and top + height - 1.
    return QStringLiteral("pan=%1 tilt=%2 zoom=%3 recording=%4 photos=%5 tracking=%6 track=%7,%8,%9,%10 "
                          "effect=%11 follow=%12 bad_crc=%13 accepted=%14")
        .arg(s.pan_deg, 0, 'f', 2)
        .arg(s.tilt_deg, 0, 'f', 2)
        .arg(s.zoom, 0, 'f', 2)
        .arg(int(s.recording))
        .arg(s.photos_taken)
        .arg(int(s.tracking))
        .arg(s.track_rect.left())
        .arg(s.track_rect.top())
        .arg(s.track_rect.right())
        .arg(s.track_rect.bottom())
        .arg(s.image_effect)
        .arg(int(s.follow_head))
        .arg(s.bad_crc_frames)
        .arg(s.frames_accepted)
        + QStringLiteral(" zoom2=%1 focus=%2 photo_mode=%3 track_channel=%4 last=%5 unknown=%6 calibrations=%7")
              .arg(s.zoom_second, 0, 'f', 2)
              .arg(s.focus_action)
              .arg(s.photo_mode)
              .arg(s.track_channel)
              .arg(s.last_command)
              .arg(s.unknown_frames)
              .arg(s.calibrations)
        // The camera's clock as seconds since the epoch, read now, so a test compares it with its own.
        + QStringLiteral(" camera_clock_set=%1 camera_time=%2")
              .arg(int(s.camera_clock_set))
              .arg(QDateTime::currentDateTime().addSecs(s.camera_clock_offset_s).toSecsSinceEpoch())
        + (s.ir_width > 0 ? QStringLiteral(" ir=%1x%2 ir_fov=%3 ir_offset=%4,%5 ir_scale=%6")
                                .arg(s.ir_width)
                                .arg(s.ir_height)
                                .arg(s.ir_fov_deg, 0, 'f', 2)
                                .arg(s.ir_offset.x(), 0, 'f', 2)
                                .arg(s.ir_offset.y(), 0, 'f', 2)
                                .arg(s.ir_scale, 0, 'f', 6)
                          : QString());
}
