/*
 * Turns a view's key presses and releases into dispatcher calls on that view's stream.
 */
#include "key_input.h"

#include "action_dispatcher.h"
#include "input_rules.h"

#include <QKeyEvent>

key_input::key_input(gimbal_control *controller, int view_id, QObject *parent)
    : QObject(parent)
    , actions(new action_dispatcher(controller, this))
    , view_id(view_id)
{
}

void key_input::keyPressEvent(QKeyEvent *event)
{
    key(event, true);
}

void key_input::keyReleaseEvent(QKeyEvent *event)
{
    key(event, false);
}

void key_input::key(QKeyEvent *event, bool pressed)
{
    if (event->isAutoRepeat())
        return;
    const key_effect effect = key_effect_for(event->key());
    // A track_index key passes which target it picks; every other effect passes its speed,
    // whatever the action.
    const int value = effect.action == operator_action::track_index ? effect.index : effect.speed;
    actions->dispatch(effect.action, pressed, static_cast<signed char>(key_zoom_destination(view_id)), value);
}
