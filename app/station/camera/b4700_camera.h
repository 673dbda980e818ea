#pragma once

#include "camera_interface.h"

class B4700_settings;

// The B4700: zoom, focus, photos and recording over its own HTTP commands.
class b4700_camera : public camera_interface
{
public:
    explicit b4700_camera(B4700_settings *camera);

    const char *kind() const override { return "B4700"; }
    void zoom(zoom_step step, bool pressed, signed char destination) override;
    void focus(focus_step step, bool pressed) override;
    void photo() override;
    bool burst(bool start) override;
    void record(bool on) override;
    // The camera needs a little longer than the others before its state reads right.
    int record_check_ms() const override { return 1500; }
    bool recording() override;

private:
    B4700_settings *const camera;
};
