#include "b4700_camera.h"

#include <varnak/B4700_settings.h>

b4700_camera::b4700_camera(B4700_settings *camera_)
    : camera(camera_)
{
}

// The B4700's codes: zoom 0 in, 2 out, 1 and 3 their stops; focus 1 "+", 2 its stop, 3 "-", 4 its
// stop, 0 automatic; shoot 0 one photo, 1 continuous, 2 stop; video mode 0 records, 1 stops (and a
// recording camera reports 1).

void b4700_camera::zoom(zoom_step step, bool pressed, signed char)
{
    const int start = step == zoom_step::in ? 0 : 2;
    camera->set_zoom(pressed ? start : start + 1);
}

void b4700_camera::focus(focus_step step, bool pressed)
{
    if (step == focus_step::automatic) {
        camera->set_focus(0);
        return;
    }
    const int start = step == focus_step::add ? 1 : 3;
    camera->set_focus(pressed ? start : start + 1);
}

void b4700_camera::photo()
{
    camera->shoot(0);
}

bool b4700_camera::burst(bool start)
{
    camera->shoot(start ? 1 : 2);
    return true;
}

void b4700_camera::record(bool on)
{
    camera->set_video_mode(on ? 0 : 1);
}

bool b4700_camera::recording()
{
    return camera->get_video_mode() == 1;
}
