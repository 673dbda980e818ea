#include "key_input.h"

#include "gimbal_control.h"
#include "input_rules.h"

#include <varnak/device_codes.h>

#include <QDebug>
#include <QKeyEvent>

key_input::key_input(gimbal_control *controller, int view_id, QObject *parent)
    : QObject(parent)
    , controller(controller)
    , view_id(view_id)
{
}

void key_input::keyPressEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    const key_effect effect = key_effect_for(event->key());
    const signed char dest = static_cast<signed char>(key_zoom_destination(view_id));
    switch (effect.kind) {
    case key_kind::steer:
        if (effect.axis == 0)
            steer_point.setX(effect.speed);
        else
            steer_point.setY(effect.speed);
        controller->steer(static_cast<short>(steer_point.x()), static_cast<short>(steer_point.y()), true);
        ++held_directions;
        qDebug("key pressed %d", held_directions);
        break;
    case key_kind::zoom_in: controller->zoom_in(true, dest); break;
    case key_kind::zoom_out: controller->zoom_out(true, dest); break;
    case key_kind::focus_add: controller->focus_add(true); break;
    case key_kind::focus_sub: controller->focus_sub(true); break;
    case key_kind::focus_auto: controller->focus_auto(); break;
    case key_kind::next_effect: controller->next_image_effect(); break;
    case key_kind::follow_head: controller->follow_head(); break;
    case key_kind::toggle_video: controller->toggle_video(); break;
    case key_kind::take_photo: controller->take_photo(); break;
    case key_kind::go_back: controller->go_back(); break;
    case key_kind::go_down: controller->go_down(); break;
    case key_kind::track_main: controller->toggle_track(true, dest_main_channel); break;
    case key_kind::track_second: controller->toggle_track(true, dest_second_channel); break;
    case key_kind::track_index: controller->track_by_index(effect.index); break;
    case key_kind::leave_full_screen:
        Q_EMIT controller->leave_full_screen_sig();
        break;
    case key_kind::none: break;
    }
}

void key_input::keyReleaseEvent(QKeyEvent *event)
{
    if (event->isAutoRepeat())
        return;
    const key_effect effect = key_effect_for(event->key());
    const signed char dest = static_cast<signed char>(key_zoom_destination(view_id));
    switch (effect.kind) {
    case key_kind::steer:
        if (held_directions <= 0)
            return;
        if (effect.axis == 0)
            steer_point.setX(0);
        else
            steer_point.setY(0);
        controller->steer(static_cast<short>(steer_point.x()), static_cast<short>(steer_point.y()), true);
        --held_directions;
        qDebug("key release %d", held_directions);
        if (held_directions == 0) {
            steer_point = QPoint(0, 0);
            controller->steer(0, 0, false);
        }
        break;
    case key_kind::zoom_in: controller->zoom_in(false, dest); break;
    case key_kind::zoom_out: controller->zoom_out(false, dest); break;
    case key_kind::focus_add: controller->focus_add(false); break;
    case key_kind::focus_sub: controller->focus_sub(false); break;
    default: break;
    }
}
