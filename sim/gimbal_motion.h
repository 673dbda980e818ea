#pragma once

#include "gimbal_state.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

// How the simulated gimbal responds to the station's commands. The rules are plain functions of the
// state, the frame and the time, so tests can drive them without sockets or timers; gimbal_motion
// is the thin part that keeps the shared state moving between commands.

// Milliseconds on a monotonic clock shared by every part of the simulator.
qint64 sim_clock_ms();

// Degrees per second at a rate command of +-10000; beyond that the rate is held at this value.
constexpr double sim_max_rate_deg_s = 60.0;
// A rate command holds for this long; the station repeats it every 50 ms while the operator steers.
constexpr qint64 sim_rate_hold_ms = 200;

// Applies one whole frame whose CRC has been checked. Returns false for a frame the gimbal does not
// know (counted in unknown_frames).
bool apply_gimbal_frame(gimbal_snapshot &s, const QByteArray &frame, qint64 now_ms);

// Integrates pan, tilt, zoom, burst photos and the tracked box up to now_ms.
void advance_gimbal(gimbal_snapshot &s, qint64 now_ms);

class gimbal_motion : public QObject
{
    Q_OBJECT

public:
    explicit gimbal_motion(gimbal_state *state, QObject *parent = nullptr);

private:
    gimbal_state *state;
    QTimer timer;
};
