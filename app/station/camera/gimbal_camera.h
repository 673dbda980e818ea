#pragma once

#include "camera_interface.h"

class gimbal_settings;

// A camera that the gimbal drives: every control is a gimbal command, and nothing is read back. Also
// the camera of the cloud relay, where only the gimbal's link reaches it.
class gimbal_camera : public camera_interface
{
public:
    explicit gimbal_camera(gimbal_settings *gimbal);

    const char *kind() const override { return "gimbal"; }
    void zoom(zoom_step step, bool pressed, signed char destination) override;
    void focus(focus_step step, bool pressed) override;
    void photo() override;
    bool burst(bool start) override;
    void record(bool on) override;
    int record_check_ms() const override { return 0; }
    bool recording() override { return false; }

protected:
    gimbal_settings *const gimbal;
};
