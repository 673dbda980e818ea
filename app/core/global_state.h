#pragma once

#include <QString>

// Values shared by several parts of the program as plain process-wide variables. One thread writes,
// others poll; every value is written whole, and stale reads are tolerated by design.

extern int conn_mode;          // 1 direct data link, 2 cloud relay, 0 until a connection page is shown
extern int camera_type;        // camera type code 0..7
extern bool video_connected;   // the RTSP video link is up
extern bool full_screen;       // the main window is in full-screen mode
extern QString global_tavrin_tcpip;
extern QString global_tavrin_tcpport;
extern QString global_tavrin_rtspip;
extern bool aim_point;         // gimbal menu: draw the aim point
extern bool backup;            // gimbal menu: keep a local video backup

extern const char *const tervane_version;
