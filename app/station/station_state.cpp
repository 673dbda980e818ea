/*
 * Each scalar value lives in an atomic, and its setter swaps the new value in with exchange,
 * emitting the change signal only when the old value differed. The compound values (direct
 * endpoint, position, recognised objects) share one mutex and are copied in and out under it.
 * Position and objects are signalled on every set, even an unchanged one. The constructor
 * registers the value types so their signals can be queued to another thread.
 */
#include "station_state.h"

#include <QMutexLocker>

station_state::station_state(QObject *parent)
    : QObject(parent)
{
    // The values travel in queued signals to the GUI thread.
    qRegisterMetaType<link_state>();
    qRegisterMetaType<station_position>();
    qRegisterMetaType<QList<recognised_object>>();
}

// Each setter publishes only a real change, so a subscriber never hears the same value twice.

void station_state::set_connection_mode(int value)
{
    // exchange reads and writes in one step, so when two threads set the same new value at once,
    // only the one that saw the old value emits.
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

void station_state::set_command_link(link_state value)
{
    if (command.exchange(value) != value)
        Q_EMIT command_link_changed(value);
}

void station_state::set_relay_link(link_state value)
{
    if (relay.exchange(value) != value)
        Q_EMIT relay_link_changed(value);
}

link_state station_state::video_link(int stream) const
{
    // Any stream other than 0 or 1 reads as off instead of indexing past the two-element array.
    return stream == 0 || stream == 1 ? video_links[stream].load() : link_state::off;
}

void station_state::set_video_link(int stream, link_state value)
{
    // An out-of-range stream stores nothing and emits nothing.
    if ((stream == 0 || stream == 1) && video_links[stream].exchange(value) != value)
        Q_EMIT video_link_changed(stream, value);
}

void station_state::set_recording(bool value)
{
    if (is_recording.exchange(value) != value)
        Q_EMIT recording_changed(value);
}

station_position station_state::position() const
{
    QMutexLocker lock(&endpoint_lock);
    return where;
}

void station_state::set_position(double latitude, double longitude, double altitude)
{
    station_position now{true, latitude, longitude, altitude};
    {
        QMutexLocker lock(&endpoint_lock);
        where = now;
    }
    // Emitted after the lock is released, so a directly connected receiver that calls position()
    // does not block on the non-recursive mutex.
    Q_EMIT position_changed(now);
}

QList<recognised_object> station_state::objects() const
{
    QMutexLocker lock(&endpoint_lock);
    return seen;
}

void station_state::set_objects(const QList<recognised_object> &value)
{
    {
        QMutexLocker lock(&endpoint_lock);
        seen = value;
    }
    Q_EMIT objects_changed(value);
}
