#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QVector>

class IdentifyObject;

// The live view's geometry and visibility rules as plain functions of sizes and positions, so the
// widget only carries them out. W and H are the view's width and height in pixels; conversions to int
// truncate toward zero.

// Offset from the picture centre, +-10000 at the edges, x right, y up.
QPoint steer_units(QPoint p, QSize view);
// The same in single precision, as point zoom takes it.
QPointF steer_units_f(QPoint p, QSize view);
// Position x 8192 / picture size, origin top left.
QPoint frame_units(QPoint p, QSize view);
QPointF frame_units_f(QPoint p, QSize view);
// Half of a box extent in 1/1024 of the view extent. The tracking command carries each in 8 bits: a
// larger box is sent as 255 rather than wrapped to a small one.
QSize half_size_units(QSize box, QSize view);

// A tracking request for the gimbal: centre in frame units and half sizes in half-size units.
struct track_request
{
    QPoint centre;
    QSize half;
};

// A box dragged (or clicked, size zero) from `start` to `end` in view pixels, whichever direction.
QRect dragged_box(QPoint start, QPoint end);
track_request track_request_for(const QRect &view_box, QSize view);

// An object's box, reported in pixels of the first stream, in view pixels as painting shows it.
// Empty when the stream's size is not known yet.
QRect object_box_in_view(const IdentifyObject &object, QSize stream, QSize view);
// The first object (list order) whose box, as painted, strictly contains the click; -1 for none.
int object_at(const QVector<const IdentifyObject *> &objects, QPoint click, QSize stream, QSize view);

// The gimbal's tracking rectangle (frame units) in view pixels.
QRect track_rect_in_view(const QRect &frame_rect, QSize view);

// Where the overlay controls go in a view of this size.
struct overlay_layout
{
    int s = 0;  // button size: H / 20
    QRect superposition;
    QRect pellam_panel;  // also the B4700 panel
    QRect gimbal_menu;
    QRect upload_panel;
    QRect camera_attribute;
    QRect return_button;
    QRect rescale_button;
    // The right-hand column, top down: full screen, capture, video, down, back, heading, focus add,
    // focus auto, focus sub, zoom in, zoom out, track, and power for the B4700 camera.
    QVector<QRect> column;
};
overlay_layout layout_overlay(QSize view, bool b4700);

// Which overlay controls a view shows.
struct overlay_visibility
{
    bool controls = false;        // capture, video, down, back, heading, focus, zoom, track, camera attribute
    bool focus_enabled = true;
    bool full_screen_button = false;
    bool normal_screen_icon = false;  // the full-screen button offers the way back
    bool superposition = false;
    bool power = false;
};
overlay_visibility visibility_for(int view_id, QSize view, int area_width, bool full_screen, int camera_type);
