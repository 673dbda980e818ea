#include "global_state.h"

#include <tervane_version.h>

int conn_mode = 0;
int camera_type = 0;
bool video_connected = false;
bool full_screen = false;
QString global_tavrin_tcpip;
QString global_tavrin_tcpport;
QString global_tavrin_rtspip;
bool aim_point = false;
bool backup = false;

const char *const tervane_version = TERVANE_VERSION;
