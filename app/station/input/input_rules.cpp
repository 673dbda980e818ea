/*
 * Translates raw controller and keyboard input into mapping-file key names and operator actions,
 * and picks which stream a command goes to from the view layout. Joystick events become names such
 * as "Button01", "Axis3p" or "POV8". The mapping file ties those names to action names, and one
 * table turns an action name into an operator_action. Apart from the constant default list,
 * nothing keeps state: callers pass in the last reported key so that a release can name what was
 * pressed.
 */
#include "input_rules.h"

#include <varnak/device_codes.h>

#include <Qt>

QString button_input_name(int index)
{
    const int number = index + 1;
    // Index 8 gives "Button09" and index 9 gives "Button10"; the zero pad covers one digit only.
    if (number <= 9)
        return QStringLiteral("Button0%1").arg(number);
    return QStringLiteral("Button%1").arg(number);
}

input_event axis_input(int axis, int value, const QString &last_axis_key)
{
    // A tenth of full scale either way counts as centred; compared in tenths so 3276.8 stays exact.
    const long long scaled = static_cast<long long>(value) * 10;
    // Example: 3277 gives 32770 and presses "AxisNp"; 3276 gives 32760 and counts as centred. Axis
    // numbers count from 1.
    if (scaled > 32768)
        return {QStringLiteral("Axis%1p").arg(axis + 1), true};
    if (scaled < -32768)
        return {QStringLiteral("Axis%1n").arg(axis + 1), true};
    // The value alone cannot tell which side was let go, so centring is reported as the release of
    // the key last seen for this axis.
    return {last_axis_key, false};
}

input_event hat_input(int hat_value, const QString &last_hat_key)
{
    switch (hat_value) {
    case 0:
        return {last_hat_key, false};
    case 1:
    case 2:
    case 4:
    case 8:
        return {QStringLiteral("POV%1").arg(hat_value), true};
    // Combined positions such as 3, up plus right, give an empty key that is still marked pressed.
    default:
        return {QString(), true};
    }
}

const QList<QPair<QString, QString>> &default_joystick_mapping()
{
    // Built on the first call and returned by reference. Every action name here is in
    // mapping_names below, so each default resolves; the "NULL" entries leave those inputs
    // unbound.
    static const QList<QPair<QString, QString>> mapping = {
        {QStringLiteral("Button01"), QStringLiteral("fullscreen")},
        {QStringLiteral("Button02"), QStringLiteral("track")},
        {QStringLiteral("Button03"), QStringLiteral("one_key_down")},
        {QStringLiteral("Button04"), QStringLiteral("one_key_center")},
        {QStringLiteral("Button05"), QStringLiteral("shot")},
        {QStringLiteral("Button06"), QStringLiteral("record")},
        {QStringLiteral("Button07"), QStringLiteral("NULL")},
        {QStringLiteral("Button08"), QStringLiteral("switch_view")},
        {QStringLiteral("Button09"), QStringLiteral("zoom_to_one")},
        {QStringLiteral("Button10"), QStringLiteral("follow_nose")},
        {QStringLiteral("Axis1p"), QStringLiteral("NULL")},
        {QStringLiteral("Axis1n"), QStringLiteral("NULL")},
        {QStringLiteral("Axis2n"), QStringLiteral("zoom_in")},
        {QStringLiteral("Axis2p"), QStringLiteral("zoom_out")},
        {QStringLiteral("Axis3p"), QStringLiteral("right")},
        {QStringLiteral("Axis3n"), QStringLiteral("left")},
        {QStringLiteral("Axis4n"), QStringLiteral("up")},
        {QStringLiteral("Axis4p"), QStringLiteral("down")},
        {QStringLiteral("POV2"), QStringLiteral("NULL")},
        {QStringLiteral("POV8"), QStringLiteral("focus_auto")},
        {QStringLiteral("POV1"), QStringLiteral("focus_add")},
        {QStringLiteral("POV4"), QStringLiteral("focus_sub")},
    };
    return mapping;
}

namespace {

struct mapping_name
{
    const char *name;
    operator_action action;
};

// The names joystick.ini stores for each action, in the mapping dialog's order; stored files use
// them, so they never change.
const mapping_name mapping_names[] = {
    {"fullscreen", operator_action::full_screen},
    {"track", operator_action::track_focused},
    {"one_key_down", operator_action::go_down},
    {"one_key_center", operator_action::go_back},
    {"shot", operator_action::take_photo},
    {"record", operator_action::toggle_video},
    {"switch_view", operator_action::switch_view},
    {"zoom_to_one", operator_action::zoom_reset},
    {"follow_nose", operator_action::follow_head},
    {"zoom_in", operator_action::zoom_in},
    {"zoom_out", operator_action::zoom_out},
    {"right", operator_action::steer_right},
    {"left", operator_action::steer_left},
    {"up", operator_action::steer_up},
    {"down", operator_action::steer_down},
    {"focus_auto", operator_action::focus_auto},
    {"focus_add", operator_action::focus_add},
    {"focus_sub", operator_action::focus_sub},
    {"NULL", operator_action::none},
};

} // namespace

QStringList joystick_action_names()
{
    QStringList names;
    for (const mapping_name &m : mapping_names)
        names << QLatin1String(m.name);
    return names;
}

operator_action action_for_mapping_name(const QString &name)
{
    // Exact, case-sensitive match, so "null" or a misspelt name falls through to none just as
    // "NULL" does.
    for (const mapping_name &m : mapping_names) {
        if (name == QLatin1String(m.name))
            return m.action;
    }
    return operator_action::none;
}

int large_view_id(const QList<view_extent> &views, int area_width)
{
    int id = -1;
    // Each qualifying view overwrites id, so when two are wider than half, the later index wins.
    // Area 1001: width 501 qualifies (1002 > 1001), width 500 does not.
    for (int i = 0; i < views.size(); ++i) {
        // Twice the width against the area keeps an odd area width exact.
        if (views.at(i).open && views.at(i).width * 2 > area_width)
            id = i;
    }
    return id;
}

int destination_for_large_view(int id)
{
    if (id == 0)
        return dest_main_channel;
    if (id == 1)
        return dest_second_channel;
    // The -1 from large_view_id and any id above 1 come out as -1, so no camera stream is picked.
    return -1;
}

bool action_handles_release(operator_action action)
{
    // Zoom, focus and the four steering actions take releases; every other action ignores them.
    switch (action) {
    case operator_action::focus_add:
    case operator_action::focus_sub:
    case operator_action::zoom_in:
    case operator_action::zoom_out:
        return true;
    default:
        return is_steer_action(action);
    }
}

bool is_steer_action(operator_action action)
{
    return action == operator_action::steer_up || action == operator_action::steer_down
        || action == operator_action::steer_left || action == operator_action::steer_right;
}

int steer_speed_for(operator_action action, int value)
{
    // Example: 32767 gives 9999 after truncation and -32768 gives -10000; for 16-bit values the
    // product fits in an int.
    const int speed = value * 10000 / 32768;
    if (action == operator_action::steer_left || action == operator_action::steer_right)
        return speed;
    // A stick pushed forward reports a negative position; the gimbal's y counts upwards.
    if (action == operator_action::steer_up || action == operator_action::steer_down)
        return -speed;
    return 0;
}

key_effect key_effect_for(int qt_key)
{
    // Left as none with zero speed and index, which is what a key not listed below returns.
    key_effect effect;
    switch (qt_key) {
    // Arrow keys and WASD share a fixed speed of 8000, signed along the axis, so down and left are
    // negative.
    case Qt::Key_W:
    case Qt::Key_Up:
        return {operator_action::steer_up, 8000, 0};
    case Qt::Key_S:
    case Qt::Key_Down:
        return {operator_action::steer_down, -8000, 0};
    case Qt::Key_A:
    case Qt::Key_Left:
        return {operator_action::steer_left, -8000, 0};
    case Qt::Key_D:
    case Qt::Key_Right:
        return {operator_action::steer_right, 8000, 0};
    case Qt::Key_J: effect.action = operator_action::zoom_in; break;
    case Qt::Key_K: effect.action = operator_action::zoom_out; break;
    case Qt::Key_N: effect.action = operator_action::focus_add; break;
    case Qt::Key_M: effect.action = operator_action::focus_sub; break;
    case Qt::Key_B: effect.action = operator_action::focus_auto; break;
    case Qt::Key_E: effect.action = operator_action::next_effect; break;
    case Qt::Key_H: effect.action = operator_action::follow_head; break;
    case Qt::Key_O: effect.action = operator_action::toggle_video; break;
    case Qt::Key_P: effect.action = operator_action::take_photo; break;
    case Qt::Key_R: effect.action = operator_action::go_back; break;
    case Qt::Key_X: effect.action = operator_action::go_down; break;
    case Qt::Key_T: effect.action = operator_action::track_first_stream; break;
    case Qt::Key_Y: effect.action = operator_action::track_second_stream; break;
    case Qt::Key_Escape: effect.action = operator_action::leave_full_screen; break;
    default:
        // Qt's digit key codes are consecutive, so Key_7 gives index 7.
        if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
            effect.action = operator_action::track_index;
            effect.index = qt_key - Qt::Key_0;
        }
        break;
    }
    return effect;
}

int key_zoom_destination(int view_id)
{
    // Any id other than 1, including -1, sends to the main channel.
    return view_id == 1 ? dest_second_channel : dest_main_channel;
}
