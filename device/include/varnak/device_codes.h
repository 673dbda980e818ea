#pragma once

// Codes shared by the station, the device library and the simulator, named once so that no caller
// compares against a bare number.

// Camera type as the station detects it from the camera's identity pages (process-wide camera_type).
enum camera_type_code : int
{
    camera_type_none = 0,        // not detected yet, or the video was lost
    camera_type_single = 1,      // JQV/JWF single camera (and every camera in cloud mode)
    camera_type_dual_j7t4d = 2,  // JQV/JWF with J7T4D: two streams
    camera_type_b4700 = 3,       // B4700: photo, recording, zoom and focus over its own commands
    camera_type_unknown = 4,     // identity says "unknown": recording toggled without read-back
    camera_type_other = 5,       // none of the known identities
    camera_type_hi3556 = 6,      // HiSilicon HI3556 chip id
    camera_type_dual_jxrm = 7,   // JQV/JWF with JXRM: two streams
};

// Camera type the gimbal reports for its K2Q camera (gimbal_settings::gimbal_camera_type); the
// relay's publisher defines the other codes of that member.
constexpr int gimbal_camera_k2q = 4;

// A camera type with two video streams uses the second live view and decode thread.
constexpr bool is_dual_camera(int type)
{
    return type == camera_type_dual_j7t4d || type == camera_type_dual_jxrm;
}

// Imaging channel a gimbal command is meant for (last byte before the CRC).
constexpr signed char dest_main_channel = 0x0F;    // first stream, live view 0
constexpr signed char dest_second_channel = 0x1F;  // second stream, live view 1

// Imaging channel for a live view id (0 first stream, 1 second stream).
constexpr signed char dest_for_view(int view_id)
{
    return view_id == 1 ? dest_second_channel : dest_main_channel;
}
