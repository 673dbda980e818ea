/*
 * Sends the B4700 camera's commands as HTTP GETs and turns the short text answers into numbers or
 * pass/fail. Every command URL is the stored base (address, port and the configManager CGI up to
 * "action=") plus an action name and, for setters, "&mode=N". Getters read the answer's "mode"
 * value through camera_answer, and setters ask http_camera whether the answer was "OK", each with
 * its own time-out. The identity pages use their own URLs and return the whole answer. reset_ip
 * must rebuild the base, since no request rebuilds it.
 */
#include <varnak/B4700_settings.h>

#include "camera_answer.h"
#include "http_camera.h"

#include <QDebug>

namespace
{
// Ends with "action=", so callers append the action directly: set_zoom(3) appends "zoom&mode=3".
QString command_base_for(const QString &ip, const QString &port)
{
    return QStringLiteral("http://%1:%2/cgi-bin/configManager.cgi?action=").arg(ip, port);
}
} // namespace

B4700_settings::B4700_settings(QString ip, QString port)
    : ip(ip)
    , port(port)
    , command_base(command_base_for(ip, port))
{
    qDebug("http_camera");
    // Owned here and deleted in the destructor; every request of this object goes through it.
    http = new http_camera;
}

B4700_settings::~B4700_settings()
{
    delete http;
}

void B4700_settings::reset_ip(QString ip, QString port)
{
    this->ip = ip;
    this->port = port;
    // Without this, requests would keep going to the old address; ip and port are kept too, for
    // the identity pages.
    command_base = command_base_for(ip, port);
}

int B4700_settings::mode_value(const QString &action, int timeoutMs)
{
    // -1 is the value to_int falls back to, so a missing or non-numeric "mode" reads as -1.
    return camera_answer::to_int(http->getValue(command_base + action, QStringLiteral("mode"), timeoutMs), -1);
}

bool B4700_settings::command(const QString &action, int timeoutMs)
{
    return http->getOk(command_base + action, timeoutMs);
}

int B4700_settings::get_aperture_mode() { return mode_value(QStringLiteral("getApertureMode"), 1000); }
int B4700_settings::get_exposure_compensation() { return mode_value(QStringLiteral("getExposureCompensation"), 1000); }
int B4700_settings::get_image_quality() { return mode_value(QStringLiteral("getImageQuality"), 1000); }
int B4700_settings::get_image_size() { return mode_value(QStringLiteral("getImageSize"), 1000); }
int B4700_settings::get_iso_mode() { return mode_value(QStringLiteral("getIsoMode"), 1000); }
int B4700_settings::get_sd_status() { return mode_value(QStringLiteral("getSDStatus"), 1000); }
int B4700_settings::get_shoot_mode() { return mode_value(QStringLiteral("getShootMode"), 1000); }
int B4700_settings::get_shutter_speed() { return mode_value(QStringLiteral("getShutterSpeedMode"), 1000); }
// Reading the video mode gets 8 s instead of the usual 1 s.
int B4700_settings::get_video_mode() { return mode_value(QStringLiteral("getVideoMode"), 8000); }

bool B4700_settings::set_aperture_mode(int mode)
{
    return command(QStringLiteral("apertureMode&mode=") + QString::number(mode), 1000);
}

bool B4700_settings::set_exposure_compensation(int mode)
{
    return command(QStringLiteral("exposureCompensationMode&mode=") + QString::number(mode), 1000);
}

bool B4700_settings::set_focus(int mode) { return command(QStringLiteral("focus&mode=") + QString::number(mode), 1000); }

bool B4700_settings::set_image_quality(int mode)
{
    return command(QStringLiteral("setImageQuality&mode=") + QString::number(mode), 1000);
}

bool B4700_settings::set_image_size(int mode)
{
    return command(QStringLiteral("setImageSize&mode=") + QString::number(mode), 1000);
}

bool B4700_settings::set_iso_mode(int mode) { return command(QStringLiteral("isoMode&mode=") + QString::number(mode), 1000); }

bool B4700_settings::set_shoot_mode(int mode)
{
    return command(QStringLiteral("shootMode&mode=") + QString::number(mode), 1000);
}

bool B4700_settings::set_shutter_speed(int mode)
{
    return command(QStringLiteral("shutterSpeedMode&mode=") + QString::number(mode), 1000);
}

bool B4700_settings::set_video_mode(int mode) { return command(QStringLiteral("setVideo&mode=") + QString::number(mode), 1000); }

bool B4700_settings::set_zoom(int mode) { return command(QStringLiteral("zoom&mode=") + QString::number(mode), 1000); }

// The date text is appended as given, without encoding, and gets only 200 ms.
bool B4700_settings::set_date(QString date) { return command(QStringLiteral("setDate&date=") + date, 200); }

// Formatting gets 8 s to answer.
bool B4700_settings::format_media() { return command(QStringLiteral("formatMedia"), 8000); }

bool B4700_settings::power_off() { return command(QStringLiteral("powerOff"), 1000); }

bool B4700_settings::shoot(int mode)
{
    // Not mode_value: silence must not count as a failure here.
    const QString value = http->getValue(command_base + QStringLiteral("capture&mode=") + QString::number(mode),
                                         QStringLiteral("mode"), 1000);
    bool ok = false;
    const int code = value.trimmed().toInt(&ok, 10);
    // Fails only on a parsed negative code: "-2" gives false, while "0", "" or "busy" give true.
    return !(ok && code < 0);
}

QString B4700_settings::get_dev_HI3556_id()
{
    // No port in this URL, so it goes to HTTP's default port; the empty key returns the whole
    // answer.
    return http->getValue(QStringLiteral("http://%1/cgi-bin/hi3510/getdeviceattr.cgi").arg(ip), QString(), 900);
}

QString B4700_settings::get_dev_id()
{
    // The whole answer is returned, for the caller to match against known identities.
    return http->getValue(QStringLiteral("http://%1:%2/cgi-bin/magicBox.cgi?action=getSystemInfo").arg(ip, port),
                          QString(), 900);
}
