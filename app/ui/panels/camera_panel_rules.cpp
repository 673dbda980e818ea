/*
 * Holds the lookup tables that turn panel combo positions into camera values and camera answers
 * back into positions, with -1 meaning an answer fits no item. The exposure and white-balance
 * tables serve both directions, so changing either keeps sending and reading in step.
 */
#include "camera_panel_rules.h"

#include <QStringList>

#include <iterator>

namespace {

// Camera exposure mode for each exposure combo item, in item order; the read-back searches the
// same array.
const int exposure_modes[] = {0, 4, 5, 7, 8};

const QStringList &white_balance_modes()
{
    // Item order of the white balance combo; each entry is sent as is and matched as a substring
    // of the camera's reply.
    static const QStringList modes{QStringLiteral("Auto"),   QStringLiteral("Indoor"),  QStringLiteral("Outdoor"),
                                   QStringLiteral("ATW"),    QStringLiteral("Manual"),  QStringLiteral("Sodium"),
                                   QStringLiteral("Natural"), QStringLiteral("StreetLamp")};
    return modes;
}

} // namespace

bool controls_for_shoot_mode(int mode, shoot_mode_controls *controls)
{
    // Flags are in struct order: shutter, aperture, iso, exposure compensation; e.g. manual leaves
    // everything but compensation to the operator.
    switch (mode) {
    case 0: // intelligent auto
    case 1: // superior auto
        *controls = {false, false, false, false};
        return true;
    case 2: // program auto
        *controls = {false, false, true, true};
        return true;
    case 3: // aperture priority
        *controls = {false, true, true, true};
        return true;
    case 4: // shutter priority
        *controls = {true, false, true, true};
        return true;
    case 5: // manual
        *controls = {true, true, true, false};
        return true;
    default:
        return false;
    }
}

int aperture_code_for_index(int index)
{
    return index + 10;
}

int aperture_index_for_code(int code)
{
    // E.g. code 32 gives index 22, the last of 23; code 33 or 9 gives -1.
    return index_in_range(code - 10, aperture_count);
}

int index_in_range(int value, int count)
{
    return value >= 0 && value < count ? value : -1;
}

int exposure_mode_for_index(int index)
{
    return index >= 0 && index < int(std::size(exposure_modes)) ? exposure_modes[index] : 0;
}

QString white_balance_for_index(int index)
{
    // QStringList::value gives an empty string for a position outside the list.
    return white_balance_modes().value(index);
}

QString day_night_for_index(int index)
{
    return index == 0 ? QStringLiteral("Color") : QStringLiteral("BlackWhite");
}

int demist_index_for_reply(const QString &reply)
{
    // Off is tested first, so a reply containing both words counts as item 0.
    if (reply.contains(QLatin1String("Off")))
        return 0;
    if (reply.contains(QLatin1String("Auto")))
        return 1;
    return -1;
}

int day_night_index_for_reply(const QString &reply)
{
    if (reply.contains(QLatin1String("Color")))
        return 0;
    if (reply.contains(QLatin1String("BlackWhite")))
        return 1;
    return -1;
}

int exposure_index_for_reply(const QString &reply)
{
    // No answer, or an answer that is not a number, counts as mode 0 (auto).
    const int mode = reply.trimmed().toInt();
    // Only a mode listed in exposure_modes selects an item: a reply of "7" selects item 3, "3"
    // gives -1.
    for (int i = 0; i < int(std::size(exposure_modes)); ++i)
        if (exposure_modes[i] == mode)
            return i;
    return -1;
}

int white_balance_index_for_reply(const QString &reply)
{
    const QStringList &modes = white_balance_modes();
    // The first mode in list order that the reply contains wins.
    for (int i = 0; i < modes.size(); ++i)
        if (reply.contains(modes[i]))
            return i;
    return -1;
}
