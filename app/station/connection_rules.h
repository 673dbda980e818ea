#pragma once

#include <QString>
#include <QStringList>

// The decisions of the connection manager and of the camera-type query as plain functions of their
// inputs, so they are checked as tables without sockets, threads or cameras.

// Camera type code from the two identity answers of a camera in the direct mode: the HiSilicon chip
// id page and the device-id page. Every test is case-sensitive; two empty answers give type 5.
int camera_type_from_ids(const QString &chip_id, const QString &device_id);

// RTSP URLs for one connection: none when the camera type has no video in that mode, else the first
// stream's URL and, for the dual cameras, the second's. `mode` is 1 direct, 2 cloud; `address` is
// the camera address (direct) or the relay's RTSP host (cloud); `device_id` fills the cloud path.
// Both are inserted as text: a "%2" inside the address stays as it is.
QStringList video_urls(int mode, int type, const QString &address, const QString &device_id);

// A URL as it may be logged: the password of "scheme://user:password@" replaced by "***" (the
// direct-mode camera URLs carry one; the debug log may end up in a bug report).
QString url_for_log(const QString &url);

// A relay device id is made of hexadecimal digits (it is sent as "0x<id>" in the video path).
bool is_hex_device_id(const QString &device_id);

// The progress text on a connection page is cleared once it grows past 100 characters.
constexpr int status_text_limit = 100;
inline QString trimmed_status(const QString &status)
{
    return status.size() > status_text_limit ? QString() : status;
}
