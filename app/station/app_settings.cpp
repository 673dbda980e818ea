/*
 * Keeps the station's settings in INI files under one per-platform folder, with free functions
 * that build the paths, create missing files, read and write single keys, seed defaults and
 * assemble relay login options. Every read or write first makes sure the file and its folder
 * exist, then opens a short-lived QSettings on it. write_default_settings seeds only keys whose
 * stored text is empty, and read_relay_options reads ip.ini without writing anything.
 */
#include "app_settings.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <utility>
#include <vector>

namespace {
// Addresses the operator's own infrastructure must supply. Loopback until configured, so a fresh
// install never talks to a server nobody chose.
const char *const default_cloud_relay_address = "127.0.0.1";
const char *const default_upload_server_address = "127.0.0.1";

using default_entry = std::pair<QString, QVariant>;

// QSettings drops the leading slash, so "/LANGUAGE" lands in the General section and
// "/TAVRIN_TCP/IP" is stored as IP under [TAVRIN_TCP].
std::vector<default_entry> config_defaults()
{
    return {
        {QStringLiteral("/LANGUAGE"), QStringLiteral("chinese")},
        {QStringLiteral("/ADJUSTABLE"), QStringLiteral("false")},
    };
}

std::vector<default_entry> ip_defaults()
{
    return {
        {QStringLiteral("/TAVRIN_TCP/IP"), QStringLiteral("192.168.42.200")},
        {QStringLiteral("/TAVRIN_TCP/PORT"), 2000},
        {QStringLiteral("/TAVRIN_RTSP/IP"), QStringLiteral("192.168.42.108")},
        {QStringLiteral("/CLOUD_TCP/IP"), QString::fromLatin1(default_cloud_relay_address)},
        {QStringLiteral("/CLOUD_TCP/PORT"), 8082},
        {QStringLiteral("/CLOUD_RTSP/IP"), QString::fromLatin1(default_cloud_relay_address)},
        {QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0")},
        {QStringLiteral("/UPLOADSERVER/SERVERIP"), QString::fromLatin1(default_upload_server_address)},
        {QStringLiteral("/UPLOADSERVER/SERVERPORT"), QStringLiteral("9866")},
        {QStringLiteral("/UPLOADSERVER/SERVEREPID"), QStringLiteral("system")},
        {QStringLiteral("/UPLOADSERVER/SERVERNAME"), QStringLiteral("admin")},
        {QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), QStringLiteral("D:/图片测试/123")},
    };
}

void write_missing(const QString &path, const std::vector<default_entry> &defaults)
{
    for (const auto &entry : defaults) {
        // A key counts as missing when its text is empty, so an absent key and one stored as ""
        // both get the default; any other value, even "0", stays.
        if (read_setting(path, entry.first).toString().isEmpty())
            write_setting(path, entry.first, entry.second);
    }
}
} // namespace

QString settings_folder()
{
#ifdef Q_OS_WIN
    return QStringLiteral("C:/ProgramData/Ruv/Ini");
#else
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Ruv/Ini");
#endif
}

QString config_ini_path()
{
    return settings_folder() + QStringLiteral("/config.ini");
}

QString ip_ini_path()
{
    return settings_folder() + QStringLiteral("/ip.ini");
}

QString joystick_ini_path()
{
    return settings_folder() + QStringLiteral("/joystick.ini");
}

bool ensure_settings_file(const QString &path)
{
    // For "C:/ProgramData/Ruv/Ini/ip.ini" the folder is "C:/ProgramData/Ruv/Ini", which is
    // everything before the last slash.
    const QString folder = path.left(path.lastIndexOf(QLatin1Char('/')));
    if (QFileInfo::exists(path))
        return true;
    if (QDir(folder).exists() || QDir().mkpath(folder)) {
        QFile file(path);
        // Opening write-only creates the empty file, and closing it at once leaves it for
        // QSettings to fill; the result reports whether creation worked.
        const bool opened = file.open(QIODevice::WriteOnly);
        file.close();
        return opened;
    }
    qDebug("create dir failed!");
    qDebug("  %s", qUtf8Printable(folder));
    return false;
}

QVariant read_setting(const QString &path, const QString &key)
{
    // Reading also creates the file and folder when they are absent, so a lookup on a new install
    // leaves an empty INI behind.
    ensure_settings_file(path);
    const QSettings settings(path, QSettings::IniFormat);
    return settings.value(key);
}

void write_setting(const QString &path, const QString &key, const QVariant &value)
{
    ensure_settings_file(path);
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue(key, value);
}

void write_default_settings()
{
    ensure_settings_file(config_ini_path());
    write_missing(config_ini_path(), config_defaults());
    ensure_settings_file(ip_ini_path());
    write_missing(ip_ini_path(), ip_defaults());
}

relay_options read_relay_options()
{
    relay_options options;
    const QString file = ip_ini_path();
    const auto text = [&file](const char *key) { return read_setting(file, QLatin1String(key)).toString(); };
    const QVariant user = read_setting(file, QStringLiteral("/CLOUD_MQTT/USER"));
    // isValid keeps the relay_options default for an absent key, while a present but empty value
    // still replaces it.
    if (user.isValid())
        options.user = user.toString();
    const QVariant password = read_setting(file, QStringLiteral("/CLOUD_MQTT/PASSWORD"));
    if (password.isValid())
        options.password = password.toString();
    // TLS is on only for a non-zero number: "1" enables it, while an absent key, "" or "true"
    // convert to 0 and leave it off.
    options.tls = text("/CLOUD_MQTT/TLS").toInt() != 0;
    options.ca_file = text("/CLOUD_MQTT/CAFILE");
    options.cert_file = text("/CLOUD_MQTT/CERTFILE");
    options.key_file = text("/CLOUD_MQTT/KEYFILE");
    return options;
}
