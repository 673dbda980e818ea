#include "input_rules.h"

#include <varnak/device_codes.h>

#include <Qt>

QString button_input_name(int index)
{
    const int number = index + 1;
    if (number <= 9)
        return QStringLiteral("Button0%1").arg(number);
    return QStringLiteral("Button%1").arg(number);
}

input_event axis_input(int axis, int value, const QString &last_axis_key)
{
    // A tenth of full scale either way counts as centred; compared in tenths so 3276.8 stays exact.
    const long long scaled = static_cast<long long>(value) * 10;
    if (scaled > 32768)
        return {QStringLiteral("Axis%1p").arg(axis + 1), true};
    if (scaled < -32768)
        return {QStringLiteral("Axis%1n").arg(axis + 1), true};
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
    default:
        return {QString(), true};
    }
}

const QList<QPair<QString, QString>> &default_joystick_mapping()
{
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

QStringList joystick_action_names()
{
    return QStringLiteral("fullscreen,track,one_key_down,one_key_center,shot,record,switch_view,zoom_to_one,"
                          "follow_nose,zoom_in,zoom_out,right,left,up,down,focus_auto,focus_add,focus_sub,NULL")
        .split(QLatin1Char(','));
}

int large_view_id(const QList<view_extent> &views, int area_width)
{
    int id = -1;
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
    return -1;
}

bool action_handles_release(const QString &action)
{
    static const QStringList held = {QStringLiteral("focus_add"), QStringLiteral("focus_sub"),
                                     QStringLiteral("zoom_in"),   QStringLiteral("zoom_out"),
                                     QStringLiteral("up"),        QStringLiteral("left"),
                                     QStringLiteral("right"),     QStringLiteral("down")};
    return held.contains(action);
}

bool is_steer_action(const QString &action)
{
    return action == QLatin1String("right") || action == QLatin1String("left") || action == QLatin1String("up")
        || action == QLatin1String("down");
}

void steer_point_for(const QString &action, int value, int &x, int &y)
{
    const int speed = value * 10000 / 32768;
    if (action == QLatin1String("right") || action == QLatin1String("left"))
        x = speed;
    else if (action == QLatin1String("up") || action == QLatin1String("down"))
        y = -speed;
}

key_effect key_effect_for(int qt_key)
{
    key_effect effect;
    switch (qt_key) {
    case Qt::Key_W:
    case Qt::Key_Up:
        return {key_kind::steer, 1, 8000, 0};
    case Qt::Key_S:
    case Qt::Key_Down:
        return {key_kind::steer, 1, -8000, 0};
    case Qt::Key_A:
    case Qt::Key_Left:
        return {key_kind::steer, 0, -8000, 0};
    case Qt::Key_D:
    case Qt::Key_Right:
        return {key_kind::steer, 0, 8000, 0};
    case Qt::Key_J: effect.kind = key_kind::zoom_in; break;
    case Qt::Key_K: effect.kind = key_kind::zoom_out; break;
    case Qt::Key_N: effect.kind = key_kind::focus_add; break;
    case Qt::Key_M: effect.kind = key_kind::focus_sub; break;
    case Qt::Key_B: effect.kind = key_kind::focus_auto; break;
    case Qt::Key_E: effect.kind = key_kind::next_effect; break;
    case Qt::Key_H: effect.kind = key_kind::follow_head; break;
    case Qt::Key_O: effect.kind = key_kind::toggle_video; break;
    case Qt::Key_P: effect.kind = key_kind::take_photo; break;
    case Qt::Key_R: effect.kind = key_kind::go_back; break;
    case Qt::Key_X: effect.kind = key_kind::go_down; break;
    case Qt::Key_T: effect.kind = key_kind::track_main; break;
    case Qt::Key_Y: effect.kind = key_kind::track_second; break;
    case Qt::Key_Escape: effect.kind = key_kind::leave_full_screen; break;
    default:
        if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
            effect.kind = key_kind::track_index;
            effect.index = qt_key - Qt::Key_0;
        }
        break;
    }
    return effect;
}

int key_zoom_destination(int view_id)
{
    return view_id == 1 ? dest_second_channel : dest_main_channel;
}
