#pragma once

#include <varnak/gimbal_settings.h>

#include <QString>
#include <QVariant>

// The three INI files hold every setting of the station. Each access opens a fresh QSettings
// object on the file and closes it again, so nothing is cached and several threads may read and
// write the same file.

// The folder that holds the three files: "C:/ProgramData/Ruv/Ini" on Windows, the user's generic
// configuration folder + "/Ruv/Ini" elsewhere.
QString settings_folder();

QString config_ini_path();
QString ip_ini_path();
QString joystick_ini_path();

// Makes sure the file exists, creating its folder when needed. False (and two log lines) when the
// folder cannot be made.
bool ensure_settings_file(const QString &path);

// The stored value, or an invalid QVariant when the key is absent.
QVariant read_setting(const QString &path, const QString &key);

void write_setting(const QString &path, const QString &key, const QVariant &value);

// Writes every missing or empty default of the config and ip files; present values stay.
void write_default_settings();

// Relay login and TLS from ip.ini ("/CLOUD_MQTT/USER", "/CLOUD_MQTT/PASSWORD", "/CLOUD_MQTT/TLS",
// "/CLOUD_MQTT/CAFILE", "/CLOUD_MQTT/CERTFILE", "/CLOUD_MQTT/KEYFILE"). Absent keys keep the relay's
// built-in login in clear text, so existing installations connect as before; nothing is written here,
// so a password only lands in the file when the operator puts it there.
relay_options read_relay_options();
