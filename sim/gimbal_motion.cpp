/*
 * Models the gimbal's motion and settings on a gimbal_snapshot. apply_gimbal_frame first advances
 * the model to the frame's time. It then classifies the frame by bytes 2 and 3, either as the
 * extended box-tracking form or as a command whose id selects the fields to change. advance_gimbal
 * integrates rates, zoom, burst photos and track recentring over the elapsed time. gimbal_motion
 * runs advance_gimbal every 20 ms through the shared state, so the snapshot keeps moving between
 * frames; all times come from sim_clock_ms.
 */
#include "gimbal_motion.h"

#include <varnak/device_codes.h>

#include <QElapsedTimer>

#include <cmath>

namespace {
constexpr double fov_deg = 60.0; // horizontal field of view at zoom 1, as the scene renderer draws it
constexpr double aspect = 16.0 / 9.0;
constexpr double max_zoom = 30.0;
constexpr double tilt_min = -90.0;
constexpr double tilt_max = 30.0;
constexpr qint64 burst_interval_ms = 500;
constexpr double pc_track_gain = 0.5; // PC tracker offsets steer at half the operator's rate
constexpr double recentre_units_per_s = 2000.0;

// Bytes past the end read as zero, so short frames decode to zeros instead of failing.
int byte_of(const QByteArray &f, int i)
{
    return i < f.size() ? static_cast<unsigned char>(f.at(i)) : 0;
}

// s16 and u16 read little-endian pairs: bytes 30 F8 give 63536 unsigned and -2000 signed.
int s16(const QByteArray &f, int i)
{
    return static_cast<short>(byte_of(f, i) | (byte_of(f, i + 1) << 8));
}

int u16(const QByteArray &f, int i)
{
    return byte_of(f, i) | (byte_of(f, i + 1) << 8);
}

// Two 7-bit bytes, high byte first: 01 7F gives 255.
int pair7(const QByteArray &f, int i)
{
    return byte_of(f, i) * 128 + byte_of(f, i + 1);
}

// A command of ±10000 is full rate and 5000 is half of sim_max_rate_deg_s; larger values are
// clamped.
double rate_of(int command)
{
    return qBound(-1.0, command / 10000.0, 1.0) * sim_max_rate_deg_s;
}

// Keeps pan in (-180, 180]: 190 becomes -170, and -540 becomes 180.
double wrap_pan(double deg)
{
    deg = std::fmod(deg, 360.0);
    if (deg > 180.0)
        deg -= 360.0;
    if (deg <= -180.0)
        deg += 360.0;
    return deg;
}

// rate_command_ms set to -1 marks that no rate is active, so advance_gimbal skips integration.
void stop_motion(gimbal_snapshot &s)
{
    s.pan_rate = 0.0;
    s.tilt_rate = 0.0;
    s.rate_command_ms = -1;
}

// Action 1 doubles zoom each second and action 2 halves it; other actions leave it unchanged. The
// result is clamped to 1..30, and half a second of action 1 from 2 gives about 2.83.
void zoom_step(double &zoom, int action, double seconds)
{
    if (action == 1)
        zoom *= std::pow(2.0, seconds);
    else if (action == 2)
        zoom /= std::pow(2.0, seconds);
    zoom = qBound(1.0, zoom, max_zoom);
}

bool apply_extended(gimbal_snapshot &s, const QByteArray &f)
{
    // Box tracking from a recognised object: 81 02 04 19 7E, on, four 7-bit pairs, FF.
    static const QByteArray tag = QByteArray::fromHex("810204197E");
    // Frames without the tag at 7, or shorter than 24 bytes, count as unknown.
    if (f.mid(7, 5) != tag || f.size() < 7 + 15 + 2) {
        ++s.unknown_frames;
        return false;
    }
    s.tracking = byte_of(f, 12) != 0;
    if (s.tracking)
        s.track_rect = QRect(QPoint(pair7(f, 13), pair7(f, 15)), QPoint(pair7(f, 17), pair7(f, 19)));
    s.last_command = 0x81;
    ++s.frames_accepted;
    return true;
}

bool apply_command(gimbal_snapshot &s, const QByteArray &f, qint64 now_ms)
{
    // Byte 14 selects the channel, byte 15 the command, and p1 is the first parameter byte.
    const int dest = byte_of(f, 14);
    const int id = byte_of(f, 15);
    const int p1 = byte_of(f, 16);
    switch (id) {
    case 0x01: { // point zoom: move the point to the centre, then zoom in
        const double zoom = dest == dest_second_channel ? s.zoom_second : s.zoom;
        const double hfov = fov_deg / zoom;
        s.zoom_point = QPoint(s16(f, 16), s16(f, 18));
        // An offset of ±10000 reaches the picture edge. At zoom 2 the horizontal field is 30°, so
        // an x of 10000 pans 15°; the tilt uses that field divided by 16/9.
        s.pan_deg = wrap_pan(s.pan_deg + s.zoom_point.x() / 10000.0 * hfov / 2.0);
        s.tilt_deg = qBound(tilt_min, s.tilt_deg + s.zoom_point.y() / 10000.0 * hfov / aspect / 2.0, tilt_max);
        (dest == dest_second_channel ? s.zoom_second : s.zoom) = qMin(zoom * 2.0, max_zoom);
        break;
    }
    case 0x02:
        if (dest == dest_second_channel) {
            // Command 2 differs by channel: an image effect on the second channel, head-follow
            // with a pan reset otherwise.
            s.image_effect = p1;
        } else {
            s.follow_head = true;
            s.pan_deg = 0.0;
        }
        break;
    case 0x03:
        stop_motion(s);
        s.follow_head = false;
        s.pan_deg = 0.0;
        s.tilt_deg = 0.0;
        break;
    case 0x04:
        s.pan_rate = rate_of(s16(f, 16));
        s.tilt_rate = rate_of(s16(f, 18));
        s.rate_command_ms = now_ms;
        break;
    case 0x05: { // box centre in frame units, size in 1/512 of the picture
        const QPoint centre(u16(f, 16), u16(f, 18));
        // Width and height are the byte times 16, so 32 gives 512 units.
        const int w = byte_of(f, 20) * 16;
        const int h = byte_of(f, 21) * 16;
        s.tracking = true;
        s.track_channel = dest;
        s.track_rect = QRect(centre.x() - w / 2, centre.y() - h / 2, w, h);
        break;
    }
    case 0x06:
        s.tracking = false;
        s.track_channel = dest;
        break;
    case 0x07:
        stop_motion(s);
        s.follow_head = false;
        s.tilt_deg = tilt_min;
        break;
    case 0x10:
        // p1 is stored as a signed value. Mode 1 adds one photo, 2 starts bursts from now, and 5
        // ends them; other modes are only stored.
        s.photo_mode = static_cast<signed char>(p1);
        if (s.photo_mode == 1) {
            ++s.photos_taken;
        } else if (s.photo_mode == 2) {
            s.burst = true;
            s.next_burst_ms = now_ms;
        } else if (s.photo_mode == 5) {
            s.burst = false;
        }
        break;
    case 0x11:
        if (p1 == 1)
            s.recording = true;
        else if (p1 == 2)
            s.recording = false;
        break;
    case 0x12: {
        double &zoom = dest == dest_second_channel ? s.zoom_second : s.zoom;
        int &action = dest == dest_second_channel ? s.zoom_second_action : s.zoom_action;
        // Value 4 resets zoom to 1 and sets action 3, which zoom_step treats as hold.
        if (p1 == 4) {
            zoom = 1.0;
            action = 3;
        } else if (p1 >= 1 && p1 <= 3) {
            action = p1;
        }
        break;
    }
    case 0x13:
        s.focus_action = p1;
        break;
    case 0x14:
        s.focus_point = QPoint(u16(f, 16), u16(f, 18));
        break;
    case 0x16:
        s.pc_tracking = byte_of(f, 20) != 0;
        s.pc_track_offset = QPoint(s16(f, 16), s16(f, 18));
        if (s.pc_tracking) {
            // Tracker offsets use the same rate scale at half gain and expire after
            // sim_rate_hold_ms unless renewed.
            s.pan_rate = rate_of(s.pc_track_offset.x()) * pc_track_gain;
            s.tilt_rate = rate_of(s.pc_track_offset.y()) * pc_track_gain;
            s.rate_command_ms = now_ms;
        } else {
            stop_motion(s);
        }
        break;
    case 0xA1:
    case 0xA2:
    case 0xA3:
        // Tuning blocks keep everything from byte 16 up to, but not including, the frame's last
        // two bytes.
        s.tuning[id - 0xA1] = f.mid(16, f.size() - 18);
        break;
    case 0xA4:
        s.limits = f.mid(16, 4);
        break;
    case 0xF0:
        ++s.calibrations;
        break;
    default:
        // Unknown ids have still advanced motion, but they change nothing else and leave
        // last_command as it was.
        ++s.unknown_frames;
        return false;
    }
    s.last_command = id;
    ++s.frames_accepted;
    return true;
}
} // namespace

qint64 sim_clock_ms()
{
    // The timer starts on the first call, so every time in the process shares that origin.
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool apply_gimbal_frame(gimbal_snapshot &s, const QByteArray &frame, qint64 now_ms)
{
    advance_gimbal(s, now_ms);
    // Bytes 2 and 3 both 0x0C select the extended form. Otherwise 0x0A at byte 2 with at least 17
    // bytes selects a command, since command parsing reads through byte 16.
    if (frame.size() >= 4 && byte_of(frame, 2) == 0x0C && byte_of(frame, 3) == 0x0C)
        return apply_extended(s, frame);
    if (frame.size() >= 17 && byte_of(frame, 2) == 0x0A)
        return apply_command(s, frame, now_ms);
    ++s.unknown_frames;
    return false;
}

void advance_gimbal(gimbal_snapshot &s, qint64 now_ms)
{
    // The first call, or a clock that went backwards, only sets the reference time and moves
    // nothing.
    if (s.advanced_ms < 0 || now_ms < s.advanced_ms) {
        s.advanced_ms = now_ms;
        return;
    }
    const qint64 from = s.advanced_ms;
    s.advanced_ms = now_ms;
    const double seconds = (now_ms - from) / 1000.0;

    // Rates act only until their hold time runs out; a station that stops sending stops the gimbal.
    if (s.rate_command_ms >= 0) {
        // Motion ends at the hold deadline even when the tick comes later. If the deadline falls
        // at 1500 and the model advances from 1400 to 1600, it moves for 100 ms only.
        const qint64 until = qMin(now_ms, s.rate_command_ms + sim_rate_hold_ms);
        if (until > from) {
            const double moving = (until - from) / 1000.0;
            s.pan_deg = wrap_pan(s.pan_deg + s.pan_rate * moving);
            s.tilt_deg = qBound(tilt_min, s.tilt_deg + s.tilt_rate * moving, tilt_max);
        }
        if (now_ms >= s.rate_command_ms + sim_rate_hold_ms)
            stop_motion(s);
    }

    zoom_step(s.zoom, s.zoom_action, seconds);
    zoom_step(s.zoom_second, s.zoom_second_action, seconds);

    // Catches up on every burst slot passed since the last advance, so a late tick can add several
    // photos.
    while (s.burst && s.next_burst_ms <= now_ms) {
        ++s.photos_taken;
        s.next_burst_ms += burst_interval_ms;
    }

    // The gimbal turns to keep its target in the middle of the picture.
    if (s.tracking && !s.track_rect.isNull()) {
        // The point 4096,4096 serves as the picture centre, and the box moves toward it at 2000
        // units per second. k caps the step so the box never overshoots.
        const QPoint offset = QPoint(4096, 4096) - s.track_rect.center();
        const double step = recentre_units_per_s * seconds;
        const double length = std::hypot(offset.x(), offset.y());
        if (length > 0.5) {
            const double k = qMin(1.0, step / length);
            s.track_rect.translate(int(std::lround(offset.x() * k)), int(std::lround(offset.y() * k)));
        }
    }
}

gimbal_motion::gimbal_motion(gimbal_state *shared, QObject *parent)
    : QObject(parent)
    , state(shared)
{
    // Ticks change the snapshot through the same update call that frames use.
    connect(&timer, &QTimer::timeout, this, [this] {
        const qint64 now = sim_clock_ms();
        state->update([now](gimbal_snapshot &s) { advance_gimbal(s, now); });
    });
    timer.start(20);
}
