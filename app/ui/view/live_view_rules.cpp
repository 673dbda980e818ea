/*
 * Converts between view pixels and the units that gimbal commands use, and works out where the
 * live view's overlay controls go and which of them are shown. Every function is a pure
 * computation on sizes and positions. The conversions that divide by a view or stream size return
 * an empty point, size or rect when that size is zero or negative, so callers need no check of
 * their own before the first picture.
 */
#include "live_view_rules.h"

#include <varnak/device_codes.h>
#include <varnak/identify_object.h>

#include <QtGlobal>

#include <cmath>

namespace {

// The value is bounded to 0..255 first and then truncated, so 300.7 gives 255 and -3 gives 0.
int clamp_to_byte(double v)
{
    return int(qBound(0.0, v, 255.0));
}

} // namespace

// Example: in an 800 by 600 view, the point (600, 150) is 200 right of and 150 above the centre,
// which gives (200/800*20000, 150/600*20000) = (5000, 5000).
QPoint steer_units(QPoint p, QSize view)
{
    const int W = view.width();
    const int H = view.height();
    if (W <= 0 || H <= 0)
        return QPoint();
    return QPoint(int(double(p.x() - W / 2) / W * 200 * 100), int(double(H / 2 - p.y()) / H * 200 * 100));
}

QPointF steer_units_f(QPoint p, QSize view)
{
    const int W = view.width();
    const int H = view.height();
    if (W <= 0 || H <= 0)
        return QPointF();
    return QPointF(float(p.x() - W / 2) / float(W) * 200.0f * 100.0f,
                   float(H / 2 - p.y()) / float(H) * 200.0f * 100.0f);
}

QPoint frame_units(QPoint p, QSize view)
{
    if (view.width() <= 0 || view.height() <= 0)
        return QPoint();
    // Example: x 400 in an 800-pixel-wide view gives 400/800*8192 = 4096.
    return QPoint(int(double(p.x()) / view.width() * 8192), int(double(p.y()) / view.height() * 8192));
}

QPointF frame_units_f(QPoint p, QSize view)
{
    if (view.width() <= 0 || view.height() <= 0)
        return QPointF();
    return QPointF(float(p.x()) / float(view.width()) * 8192.0f, float(p.y()) / float(view.height()) * 8192.0f);
}

QSize half_size_units(QSize box, QSize view)
{
    if (view.width() <= 0 || view.height() <= 0)
        return QSize();
    // Example: a 200-pixel-wide box in an 800-pixel view gives 200/800*1024/2 = 128. A box as wide
    // as the view would give 512 and is sent as 255.
    return QSize(clamp_to_byte(double(box.width()) / view.width() * 1024 / 2),
                 clamp_to_byte(double(box.height()) / view.height() * 1024 / 2));
}

QRect dragged_box(QPoint start, QPoint end)
{
    const int left = qMin(start.x(), end.x());
    const int top = qMin(start.y(), end.y());
    return QRect(left, top, std::abs(start.x() - end.x()), std::abs(start.y() - end.y()));
}

track_request track_request_for(const QRect &box, QSize view)
{
    // QRect's width is the extent here (a click is a box of size zero), not right - left + 1.
    const QPoint centre(box.x() + box.width() / 2, box.y() + box.height() / 2);
    return {frame_units(centre, view), half_size_units(box.size(), view)};
}

QRect object_box_in_view(const IdentifyObject &o, QSize stream, QSize view)
{
    // qint64 sizes keep the divisions below in double, and one zero check covers both sides.
    const qint64 c = stream.width();
    const qint64 d = stream.height();
    if (c <= 0 || d <= 0)
        return QRect();
    const int W = view.width();
    const int H = view.height();
    // Each edge is scaled on its own. A left edge at 100 in a 1920-wide stream shown 960 wide
    // lands at 50.
    const int x1 = int(double(o.left) / c * W);
    const int y1 = int(double(o.top) / d * H);
    const int x2 = int(double(o.right) / c * W);
    const int y2 = int(double(o.bottom) / d * H);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

int object_at(const QVector<const IdentifyObject *> &objects, QPoint click, QSize stream, QSize view)
{
    if (stream.width() <= 0 || stream.height() <= 0)
        return -1;
    // Null entries are skipped but still counted, so the returned index matches the list position.
    for (int i = 0; i < objects.size(); ++i) {
        if (!objects[i])
            continue;
        const QRect r = object_box_in_view(*objects[i], stream, view);
        const int x2 = r.x() + r.width();
        const int y2 = r.y() + r.height();
        // The comparisons are strict: a click exactly on an edge of the painted box is not a hit.
        if (r.x() < click.x() && click.x() < x2 && r.y() < click.y() && click.y() < y2)
            return i;
    }
    return -1;
}

QRect track_rect_in_view(const QRect &f, QSize view)
{
    const int W = view.width();
    const int H = view.height();
    // right() and bottom() are the last pixels inside the rect, so the result's width is the
    // scaled last column minus the scaled first.
    const int x1 = int(double(f.left()) / 8192 * W);
    const int y1 = int(double(f.top()) / 8192 * H);
    const int x2 = int(double(f.right()) / 8192 * W);
    const int y2 = int(double(f.bottom()) / 8192 * H);
    return QRect(x1, y1, x2 - x1, y2 - y1);
}

overlay_layout layout_overlay(QSize view, bool b4700)
{
    const int W = view.width();
    const int H = view.height();
    overlay_layout l;
    // Example for a 900 by 600 view: s is 30 and the superposition button starts at x = 300 + 108
    // = 408. The first column button sits at y = 30*2*1.2 = 72, and each following one is 36
    // lower.
    l.s = H / 20;
    const int s = l.s;
    l.superposition = QRect(int(W / 3 + 3 * s * 1.2), 0, 3 * s, int(s / 1.5));
    l.pellam_panel = QRect(W / 3, H * 11 / 24, W / 3, H / 3);
    l.gimbal_menu = QRect(W / 3, H / 8, W / 3, H / 3);
    l.upload_panel = QRect(0, 0, 250, 50);
    l.camera_attribute = QRect(W - 27, H - 55, 27, 27);
    l.return_button = QRect(W - 25, 0, 25, 25);
    l.rescale_button = QRect(W - 25, 35, 25, 25);
    // The thirteenth rectangle exists only for the B4700 camera.
    const int buttons = b4700 ? 13 : 12;
    for (int k = 1; k <= buttons; ++k)
        l.column << QRect(W - s, int(s * (k + 1) * 1.2), s, s);
    return l;
}

overlay_visibility visibility_for(int view_id, QSize view, int area_width, bool full_screen, int camera_type)
{
    overlay_visibility v;
    const int W = view.width();
    const int H = view.height();
    // A small tile shows no controls.
    const bool show = !full_screen && (W >= area_width || W > area_width / 3 || H > area_width / 3);
    v.controls = show;
    if (view_id == 1) {
        v.focus_enabled = false;
        v.full_screen_button = false;
        v.superposition = show;
    } else {
        v.full_screen_button = true;
        v.normal_screen_icon = full_screen;
    }
    // The power button needs both the B4700 camera type and a view large enough for controls.
    v.power = camera_type == camera_type_b4700 && show;
    return v;
}
