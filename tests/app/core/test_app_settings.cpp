/*
 * Qt Test cases for the settings layer. Before each test a fresh temporary folder becomes
 * XDG_CONFIG_HOME, so the ini paths resolve inside it and nothing carries over between tests. The
 * cases check where the three ini files go and that write_default_settings fills only missing or
 * empty keys while keeping stored values. They also check how keys map to ini sections, what reads
 * return for wrong or absent values, the relay login defaults and overrides, and the start state
 * and change signals of station_state.
 */
#include "app_settings.h"
#include "station_state.h"

#include <tervane_version.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QtTest>

namespace {
// A row of the defaults table: the file by the short name path_of understands, the key, and the
// value expected after conversion to text.
struct expected_default
{
    const char *file;
    const char *key;
    const char *text;
};

// The fourteen start-up defaults, read back through a text conversion.
const expected_default defaults[] = {
    {"config", "/LANGUAGE", "chinese"},
    {"config", "/ADJUSTABLE", "false"},
    {"ip", "/TAVRIN_TCP/IP", "192.168.42.200"},
    {"ip", "/TAVRIN_TCP/PORT", "2000"},
    {"ip", "/TAVRIN_RTSP/IP", "192.168.42.108"},
    {"ip", "/CLOUD_TCP/IP", "127.0.0.1"},
    {"ip", "/CLOUD_TCP/PORT", "8082"},
    {"ip", "/CLOUD_RTSP/IP", "127.0.0.1"},
    {"ip", "/UPLOADSERVER/IFUPLOAD", "0"},
    {"ip", "/UPLOADSERVER/SERVERIP", "127.0.0.1"},
    {"ip", "/UPLOADSERVER/SERVERPORT", "9866"},
    {"ip", "/UPLOADSERVER/SERVEREPID", "system"},
    {"ip", "/UPLOADSERVER/SERVERNAME", "admin"},
    {"ip", "/UPLOADSERVER/SERVERSAVEPATH", "D:/图片测试/123"},
};

QString path_of(const char *file)
{
    // Only "config" selects config.ini; any other name selects ip.ini.
    return QString::fromLatin1(file) == QLatin1String("config") ? config_ini_path() : ip_ini_path();
}
} // namespace

class test_app_settings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // init runs before every test; replacing the pointer destroys the previous QTemporaryDir,
        // which removes its folder and files.
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        // Set before any path is asked for, since the tests check that the paths follow it.
        qputenv("XDG_CONFIG_HOME", home->path().toLocal8Bit());
    }

    void folder_follows_configuration_location()
    {
        QCOMPARE(settings_folder(), home->path() + "/Ruv/Ini");
        QCOMPARE(config_ini_path(), home->path() + "/Ruv/Ini/config.ini");
        QCOMPARE(ip_ini_path(), home->path() + "/Ruv/Ini/ip.ini");
        QCOMPARE(joystick_ini_path(), home->path() + "/Ruv/Ini/joystick.ini");
    }

    void first_start_writes_all_defaults()
    {
        // Shows the folder starts empty, so everything found afterwards came from
        // write_default_settings.
        QVERIFY(!QFile::exists(config_ini_path()));
        write_default_settings();
        QVERIFY(QFile::exists(config_ini_path()));
        QVERIFY(QFile::exists(ip_ini_path()));
        for (const expected_default &d : defaults)
            QCOMPARE(read_setting(path_of(d.file), QString::fromLatin1(d.key)).toString(), QString::fromUtf8(d.text));
        // UID and SAVE_PATH get no default: reading them yields an invalid QVariant.
        for (const char *absent : {"/UID", "/SAVE_PATH"})
            QVERIFY(!read_setting(ip_ini_path(), QString::fromLatin1(absent)).isValid());
        QVERIFY(!read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).isValid());
        // An absent key still converts to 0 through toInt, which is what code reading a mode sees.
        QCOMPARE(read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).toInt(), 0);
    }

    // Group keys land in sections named after the group, single names in General.
    void keys_map_to_ini_sections()
    {
        write_default_settings();
        QFile ip(ip_ini_path());
        QVERIFY(ip.open(QIODevice::ReadOnly));
        const QByteArray text = ip.readAll();
        QVERIFY(text.contains("[TAVRIN_TCP]"));
        QVERIFY(text.contains("[UPLOADSERVER]"));
        QVERIFY(text.contains("PORT=2000"));
        QFile config(config_ini_path());
        QVERIFY(config.open(QIODevice::ReadOnly));
        const QByteArray config_text = config.readAll();
        QVERIFY(config_text.startsWith("[General]\n"));
        QVERIFY(config_text.contains("\nLANGUAGE=chinese\n"));
    }

    void empty_value_counts_as_absent()
    {
        QVERIFY(ensure_settings_file(config_ini_path()));
        QFile file(config_ini_path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // LANGUAGE is present but empty and ADJUSTABLE holds a non-default value; the defaults
        // must fill the first and leave the second.
        file.write("[General]\nLANGUAGE=\nADJUSTABLE=true\n");
        file.close();

        write_default_settings();
        QCOMPARE(read_setting(config_ini_path(), "/LANGUAGE").toString(), QStringLiteral("chinese"));
        QCOMPARE(read_setting(config_ini_path(), "/ADJUSTABLE").toString(), QStringLiteral("true"));
    }

    void stored_values_survive_restart()
    {
        write_default_settings();
        write_setting(config_ini_path(), "/LANGUAGE", "english");
        write_setting(ip_ini_path(), "/TAVRIN_TCP/PORT", 2101);
        write_setting(ip_ini_path(), "/UID", "0x1234");
        write_setting(config_ini_path(), "/CONN_MODE", 2);

        // A second default pass stands for a restart; stored values, strings and integers alike,
        // must win over the defaults.
        write_default_settings();
        QCOMPARE(read_setting(config_ini_path(), "/LANGUAGE").toString(), QStringLiteral("english"));
        QCOMPARE(read_setting(ip_ini_path(), "/TAVRIN_TCP/PORT").toInt(), 2101);
        QCOMPARE(read_setting(ip_ini_path(), "/UID").toString(), QStringLiteral("0x1234"));
        QCOMPARE(read_setting(config_ini_path(), "/CONN_MODE").toInt(), 2);
    }

    void wrong_form_reads_as_zero()
    {
        // A text value under a key read as an integer gives 0, the same as an absent key.
        write_setting(config_ini_path(), "/CONN_MODE", "cloud");
        QCOMPARE(read_setting(config_ini_path(), "/CONN_MODE").toInt(), 0);
    }

    void joystick_keys_land_in_general()
    {
        write_setting(joystick_ini_path(), "Button01", "capture");
        QCOMPARE(read_setting(joystick_ini_path(), "Button01").toString(), QStringLiteral("capture"));
        QFile raw(joystick_ini_path());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        // Exact bytes: a key without a group goes under the General header, and the file ends with
        // one newline.
        QCOMPARE(raw.readAll(), QByteArray("[General]\nButton01=capture\n"));
    }

    // A folder below a regular file cannot exist: two log lines, no crash, reads give nothing.
    void uncreatable_folder()
    {
        // A regular file where the settings folder's parent should be makes creating the folder
        // fail regardless of permissions.
        QFile blocker(home->path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("XDG_CONFIG_HOME", (home->path() + "/blocker").toLocal8Bit());
        const QString folder = home->path() + "/blocker/Ruv/Ini";

        // Each ignoreMessage both hides an expected debug line and requires it; a line that never
        // comes fails the test.
        QTest::ignoreMessage(QtDebugMsg, "create dir failed!");
        QTest::ignoreMessage(QtDebugMsg, qPrintable("  " + folder));
        QVERIFY(!ensure_settings_file(config_ini_path()));

        QTest::ignoreMessage(QtDebugMsg, "create dir failed!");
        QTest::ignoreMessage(QtDebugMsg, qPrintable("  " + folder));
        // Reading goes through the same folder step, so it logs the same two lines and returns an
        // invalid value.
        QVERIFY(!read_setting(config_ini_path(), "/LANGUAGE").isValid());

        write_default_settings(); // every step logs and goes on
        QVERIFY(!QFile::exists(config_ini_path()));
    }

    void relay_login_from_ip_ini()
    {
        // Nothing set: the relay's built-in login in clear text, as before.
        relay_options defaults = read_relay_options();
        QCOMPARE(defaults.user, QStringLiteral("admin"));
        QCOMPARE(defaults.password, QStringLiteral("vemtrolik"));
        // TLS stays off and no CA file is set until ip.ini says otherwise.
        QVERIFY(!defaults.tls);
        QVERIFY(defaults.ca_file.isEmpty());

        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/USER"), QStringLiteral("pilot"));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/PASSWORD"), QStringLiteral("s3cret"));
        // Stored as 1 and read back as true.
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/TLS"), 1);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/CAFILE"), QStringLiteral("/etc/relay/ca.pem"));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/CERTFILE"), QStringLiteral("/etc/relay/me.pem"));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/KEYFILE"), QStringLiteral("/etc/relay/me.key"));
        const relay_options set = read_relay_options();
        QCOMPARE(set.user, QStringLiteral("pilot"));
        QCOMPARE(set.password, QStringLiteral("s3cret"));
        QVERIFY(set.tls);
        QCOMPARE(set.ca_file, QStringLiteral("/etc/relay/ca.pem"));
        QCOMPARE(set.cert_file, QStringLiteral("/etc/relay/me.pem"));
        QCOMPARE(set.key_file, QStringLiteral("/etc/relay/me.key"));
    }

    // A station's state starts as a program that has not connected yet, and publishes each real change
    // once; two stations do not share anything.
    void station_state_at_start_and_changes()
    {
        // Two instances show that state is held per object.
        station_state first;
        station_state second;
        QCOMPARE(first.connection_mode(), 0);
        QCOMPARE(first.camera_type(), 0);
        QVERIFY(!first.video_connected());
        QVERIFY(!first.aim_point());
        QVERIFY(!first.backup());
        QVERIFY(first.direct().tcp_ip.isEmpty());

        QSignalSpy types(&first, &station_state::camera_type_changed);
        QSignalSpy video(&first, &station_state::video_connected_changed);
        first.set_camera_type(3);
        // The repeated value must not emit again, which the count of one below checks.
        first.set_camera_type(3);
        first.set_video_connected(true);
        // The three strings fill the direct settings in order; the third is read back as rtsp_ip.
        first.set_direct({QStringLiteral("127.0.0.5"), QStringLiteral("2000"), QStringLiteral("127.0.0.6")});
        QCOMPARE(types.count(), 1);
        QCOMPARE(types[0][0].toInt(), 3);
        QCOMPARE(video.count(), 1);
        QCOMPARE(first.direct().rtsp_ip, QStringLiteral("127.0.0.6"));
        QCOMPARE(second.camera_type(), 0);
        QVERIFY(!second.video_connected());
        QVERIFY(second.direct().tcp_ip.isEmpty());
        QCOMPARE(QStringLiteral(TERVANE_VERSION), QStringLiteral("2.0.21"));
    }

private:
    std::unique_ptr<QTemporaryDir> home;
};

// Builds a QCoreApplication, so these tests run without a display.
QTEST_GUILESS_MAIN(test_app_settings)
#include "test_app_settings.moc"
