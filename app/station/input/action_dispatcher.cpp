/*
 * Turns each operator action into one call on the gimbal controller, except full screen and view
 * switching, which go out as signals, and power off, which goes to the B4700 settings object when
 * there is one. Steering is kept as press counts per direction plus one speed per axis, so every
 * steering command carries both axes. The stop command, steer with active false, goes out only
 * when the last held direction is let go or stop_steering is called.
 */
#include "action_dispatcher.h"

#include "gimbal_control.h"
#include "input_rules.h"

#include <varnak/B4700_settings.h>
#include <varnak/device_codes.h>

action_dispatcher::action_dispatcher(gimbal_control *controller, QObject *parent)
    : QObject(parent)
    , controller(controller)
{
}

int action_dispatcher::steering_held() const
{
    return held[0] + held[1] + held[2] + held[3];
}

void action_dispatcher::stop_steering()
{
    for (int &h : held)
        h = 0;
    steer_x = 0;
    steer_y = 0;
    // Checked here because stop_steering is public; steer below is reached only through dispatch,
    // which has already checked.
    if (controller)
        controller->steer(0, 0, false);
}

void action_dispatcher::steer(operator_action action, bool pressed, int speed)
{
    // Relies on the enum order up, down, left, right right after steer_up: steer_left gives 2, the
    // left slot of held.
    const int direction = int(action) - int(operator_action::steer_up);
    const bool horizontal = action == operator_action::steer_left || action == operator_action::steer_right;
    if (pressed) {
        ++held[direction];
        (horizontal ? steer_x : steer_y) = speed;
    } else {
        // A release with no matching press, such as a key let go after stop_steering cleared the
        // counts, sends nothing.
        if (held[direction] == 0)
            return;
        // The release clears the whole axis even if the opposite direction on it is still held.
        // Example: up and right held give steer(8000, 8000); letting go of up leaves one press and
        // sends steer(8000, 0, true).
        --held[direction];
        (horizontal ? steer_x : steer_y) = 0;
        if (steering_held() == 0) {
            stop_steering();
            return;
        }
    }
    controller->steer(static_cast<short>(steer_x), static_cast<short>(steer_y), true);
}

void action_dispatcher::dispatch(operator_action action, bool pressed, signed char destination, int value)
{
    if (!controller)
        return;
    if (is_steer_action(action)) {
        steer(action, pressed, value);
        return;
    }
    // Releases of one-shot actions stop here, so video, photo or tracking toggles fire once per
    // press.
    if (!pressed && !action_handles_release(action))
        return;
    switch (action) {
    case operator_action::zoom_in: controller->zoom_in(pressed, destination); break;
    case operator_action::zoom_out: controller->zoom_out(pressed, destination); break;
    case operator_action::focus_add: controller->focus_add(pressed); break;
    case operator_action::focus_sub: controller->focus_sub(pressed); break;
    case operator_action::focus_auto: controller->focus_auto(); break;
    case operator_action::next_effect: controller->next_image_effect(); break;
    case operator_action::follow_head: controller->follow_head(); break;
    case operator_action::toggle_video: controller->toggle_video(); break;
    case operator_action::take_photo: controller->take_photo(); break;
    case operator_action::go_back: controller->go_back(); break;
    case operator_action::go_down: controller->go_down(); break;
    // These two name their own stream and ignore destination. The bool sends a one-key track along
    // with the toggle; track_mode passes false so the operator boxes the target.
    case operator_action::track_first_stream: controller->toggle_track(true, dest_main_channel); break;
    case operator_action::track_second_stream: controller->toggle_track(true, dest_second_channel); break;
    case operator_action::track_focused: controller->toggle_track(true, destination); break;
    case operator_action::track_mode: controller->toggle_track(false, destination); break;
    case operator_action::track_index: controller->track_by_index(value); break;
    case operator_action::zoom_reset: controller->zoom_reset(); break;
    case operator_action::full_screen: Q_EMIT controller->full_screen_sig(); break;
    case operator_action::leave_full_screen: Q_EMIT controller->leave_full_screen_sig(); break;
    case operator_action::switch_view: Q_EMIT switch_view_requested(); break;
    case operator_action::power_off:
        if (controller->B4700_settings)
            controller->B4700_settings->power_off();
        break;
    case operator_action::steer_up:
    case operator_action::steer_down:
    case operator_action::steer_left:
    case operator_action::steer_right:
    case operator_action::none:
        break;
    }
}
