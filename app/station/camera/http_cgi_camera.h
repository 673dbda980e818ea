#pragma once

#include "gimbal_camera.h"

class camera_settings;

// A network camera with the HTTP-CGI interface behind the gimbal: the controls go through the gimbal
// as for a gimbal-driven camera, and the camera itself says whether it records.
class http_cgi_camera : public gimbal_camera
{
public:
    http_cgi_camera(gimbal_settings *gimbal, camera_settings *http);

    const char *kind() const override { return "http"; }
    int record_check_ms() const override { return 1000; }
    bool recording() override;

private:
    camera_settings *const http;
};
