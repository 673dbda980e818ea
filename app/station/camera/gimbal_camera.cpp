#include "gimbal_camera.h"

#include <varnak/gimbal_settings.h>

gimbal_camera::gimbal_camera(gimbal_settings *gimbal_)
    : gimbal(gimbal_)
{
}

// The gimbal's camera commands: zoom 1 in, 2 out, 3 stop; focus 1 "+", 2 "-", 3 stop, 4 automatic;
// capture mode 1 one photo, 2 continuous, 5 stop; video 1 start, 2 stop.

void gimbal_camera::zoom(zoom_step step, bool pressed, signed char destination)
{
    gimbal->cameraZoomSet(!pressed ? 3 : step == zoom_step::in ? 1 : 2, destination);
}

void gimbal_camera::focus(focus_step step, bool pressed)
{
    if (step == focus_step::automatic)
        gimbal->cameraFocusSet(4);
    else
        gimbal->cameraFocusSet(!pressed ? 3 : step == focus_step::add ? 1 : 2);
}

void gimbal_camera::photo()
{
    gimbal->cameraModeSet(1, static_cast<signed char>(0xFF));
}

bool gimbal_camera::burst(bool start)
{
    if (start)
        gimbal->cameraModeSet(2, static_cast<signed char>(0xFF));
    else
        gimbal->cameraModeSet(5, 0);
    return false;
}

void gimbal_camera::record(bool on)
{
    gimbal->videoModeSet(on ? 1 : 2);
}
