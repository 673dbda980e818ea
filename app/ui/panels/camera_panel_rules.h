#pragma once

#include <QString>

// The decisions of the camera attribute panels, kept apart from the widgets so they read as tables.

// Which exposure controls of the B4700 panel a shoot mode leaves to the operator. The same four flags
// decide which combos are enabled and which values a refresh reads back from the camera.
struct shoot_mode_controls
{
    bool shutter = false;
    bool aperture = false;
    bool iso = false;
    bool exposure_compensation = false;
};

constexpr int shoot_mode_count = 6;     // intelligent auto … manual
constexpr int shutter_speed_count = 20; // 30s … 1/4000
constexpr int aperture_count = 23;      // F2.8 … F36.0
constexpr int iso_count = 14;           // ISOAUTO … ISO16000
constexpr int exposure_compensation_count = 11;

// False for a mode the panel does not know: the enabled states then stay as they are.
bool controls_for_shoot_mode(int mode, shoot_mode_controls *controls);

// The camera takes apertures as codes 10 (F2.8) to 32 (F36.0) and reports the code it holds, so the
// read-back is shifted the same way the selection is; -1 for a code outside the list.
int aperture_code_for_index(int index);
int aperture_index_for_code(int code);

// An index of a combo with `count` items, or -1 when the camera's value does not fit it.
int index_in_range(int value, int count);

// HTTP camera panel: camera values per item and the item an answer selects (-1: leave the combo).
int exposure_mode_for_index(int index);
QString white_balance_for_index(int index);
QString day_night_for_index(int index);
int demist_index_for_reply(const QString &reply);
int day_night_index_for_reply(const QString &reply);
int exposure_index_for_reply(const QString &reply);
int white_balance_index_for_reply(const QString &reply);
