#pragma once

#include "operator_action.h"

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
// The actions the mapping dialog offers, in its order. These names are what joystick.ini stores.
QStringList joystick_action_names();
// The operator action of a mapping name; none for "NULL" and for a name the program does not know.
operator_action action_for_mapping_name(const QString &name);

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
bool action_handles_release(operator_action action);
bool is_steer_action(operator_action action);
// Steering speed of a stick at raw position v for a steering action, signed along the action's axis
// (x right, y up): the stick's own direction decides, not the action's.
int steer_speed_for(operator_action action, int value);

// Keyboard of a live view.
struct key_effect
{
    operator_action action = operator_action::none;
    // For steer keys: the speed on press, signed along the axis of the action (x right, y up).
    int speed = 0;
    // For digit keys: the object index.
    int index = 0;
};
key_effect key_effect_for(int qt_key);
// Destination of the keyboard of the given view: its own stream.
int key_zoom_destination(int view_id);
