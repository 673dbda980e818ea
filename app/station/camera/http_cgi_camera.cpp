/*
 * Recording state is read from the camera over HTTP; controls come from gimbal_camera.
 */
#include "http_cgi_camera.h"

#include <varnak/camera_settings.h>

http_cgi_camera::http_cgi_camera(gimbal_settings *gimbal, camera_settings *http_)
    : gimbal_camera(gimbal)
    , http(http_)
{
}

bool http_cgi_camera::recording()
{
    return http->get_record_status();
}
