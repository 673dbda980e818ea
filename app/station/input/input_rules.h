#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The decisions of the operator input, kept apart from SDL, timers and widgets so that each one is a
// plain function of state and event.

// One controller input as the mapping file names it, and whether it was pressed (or deflected) or let go.
struct input_event
{
    QString key;
    bool pressed = false;
};

// "Button01".."Button09", then "Button10" upwards; index counts from 0 as SDL does.
QString button_input_name(int index);
// Axis a (from 0) at raw position v; last_axis_key is the axis input reported before.
input_event axis_input(int axis, int value, const QString &last_axis_key);
// Hat position as SDL reports it (1 up, 2 right, 4 down, 8 left, 0 centred, other values diagonals).
input_event hat_input(int hat_value, const QString &last_hat_key);

// Mapping keys in file order with the action written for each key that is empty.
const QList<QPair<QString, QString>> &default_joystick_mapping();
// The actions the mapping dialog offers, in its order.
QStringList joystick_action_names();

// What each sub-window of the view area looks like to the input: open, and how wide.
struct view_extent
{
    bool open = false;
    int width = 0;
};
// Id of the view shown large: the last open one wider than half the area; -1 when none.
int large_view_id(const QList<view_extent> &views, int area_width);
// Command destination for a live view id (0 or 1); -1 when the large view is not a camera view.
int destination_for_large_view(int id);
// Releases reach only the actions that keep something running while held.
bool action_handles_release(const QString &action);
bool is_steer_action(const QString &action);
// Steering speed of a direction action for raw value v, applied to the current point (x right, y up).
void steer_point_for(const QString &action, int value, int &x, int &y);

// Keyboard of a live view.
enum class key_kind { none, steer, zoom_in, zoom_out, focus_add, focus_sub, focus_auto, next_effect, follow_head,
                      toggle_video, take_photo, go_back, go_down, track_main, track_second, track_index,
                      leave_full_screen };
struct key_effect
{
    key_kind kind = key_kind::none;
    // For steer keys: which axis the key drives (0 x, 1 y) and the speed on press.
    int axis = 0;
    int speed = 0;
    // For digit keys: the object index.
    int index = 0;
};
key_effect key_effect_for(int qt_key);
// Zoom destination of the keyboard of the given view.
int key_zoom_destination(int view_id);
