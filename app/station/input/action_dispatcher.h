#pragma once

#include "operator_action.h"

#include <QObject>

class gimbal_control;

// Carries out operator actions on the gimbal controller, whichever input they came from: each action
// is one controller call. The inputs decide what the destination is (the stream of their view, or the
// one the layout shows large) and what comes with a press (steering speed, object index).
//
// Steering keeps its state here, so that several directions held at once combine: a press sets its
// axis to the speed that comes with it, a release clears its axis, and the gimbal stops once no
// direction is held any more. A release of a direction that is not held changes nothing.
class action_dispatcher : public QObject
{
    Q_OBJECT

public:
    explicit action_dispatcher(gimbal_control *controller, QObject *parent = nullptr);

    // A press or release of `action`. `destination` is the imaging channel of the stream with focus;
    // `value` is the steering speed along the action's axis, or the object number of track_index.
    // Releases reach only actions that keep something running while held.
    void dispatch(operator_action action, bool pressed, signed char destination, int value = 0);
    // Lets go of every steering direction at once and stops the gimbal.
    void stop_steering();
    // Steering presses not yet released.
    int steering_held() const;

Q_SIGNALS:
    // switch_view is the layout's business, not the controller's.
    void switch_view_requested();

private:
    void steer(operator_action action, bool pressed, int speed);

    gimbal_control *controller = nullptr;
    // Presses held per direction: up, down, left, right.
    int held[4] = {0, 0, 0, 0};
    int steer_x = 0;
    int steer_y = 0;
};
