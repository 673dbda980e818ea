#include "station_state.h"

#include <QMutexLocker>

station_state::station_state(QObject *parent)
    : QObject(parent)
{
}

// Each setter publishes only a real change, so a subscriber never hears the same value twice.

void station_state::set_connection_mode(int value)
{
    if (mode.exchange(value) != value)
        Q_EMIT connection_mode_changed(value);
}

void station_state::set_camera_type(int value)
{
    if (type.exchange(value) != value)
        Q_EMIT camera_type_changed(value);
}

void station_state::set_video_connected(bool value)
{
    if (video.exchange(value) != value)
        Q_EMIT video_connected_changed(value);
}

void station_state::set_aim_point(bool value)
{
    if (aim.exchange(value) != value)
        Q_EMIT aim_point_changed(value);
}

void station_state::set_backup(bool value)
{
    if (keep_backup.exchange(value) != value)
        Q_EMIT backup_changed(value);
}

direct_endpoint station_state::direct() const
{
    QMutexLocker lock(&endpoint_lock);
    return endpoint;
}

void station_state::set_direct(const direct_endpoint &value)
{
    QMutexLocker lock(&endpoint_lock);
    endpoint = value;
}
