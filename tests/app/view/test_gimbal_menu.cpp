// The gimbal menu: its capture-mode rules as one table, the config.ini round trips of the reticle and
// the backup, and the calibration as it lands at the simulated gimbal (run in this process).
#include "gimbal_menu.h"

#include "app_settings.h"
#include "gimbal_command_server.h"
#include "gimbal_control.h"
#include "gimbal_state.h"
#include "global_state.h"

#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {
const QString device_address = QStringLiteral("127.0.7.30");
constexpr quint16 gimbal_port = 2000;

void fresh_config()
{
    QFile::remove(config_ini_path());
    ensure_settings_file(config_ini_path());
}
} // namespace

class test_gimbal_menu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        fresh_config();
        aim_point = false;
        backup = false;
    }

    // Steps: "mode <index>" chooses a capture mode in the combo, "slider <v>" moves the slider; after
    // each step: capture_mode, capture_param, whether the slider shows, and the display text.
    void capture_modes_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("at start: single shot, parameter 2, no slider")
            << QStringList{} << QStringList{};
        QTest::newRow("delay shot shows the delay, then the slider's value")
            << QStringList{"mode 2", "slider 10"} << QStringList{"3 2 shown 2 s", "3 10 shown 10 s"};
        QTest::newRow("continue and single keep the parameter")
            << QStringList{"mode 2", "slider 10", "mode 1", "mode 0"}
            << QStringList{"3 2 shown 2 s", "3 10 shown 10 s", "2 10 hidden 10 s", "1 10 hidden 10 s"};
        QTest::newRow("timer and back: the delay again, the slider is not kept per mode")
            << QStringList{"mode 2", "slider 10", "mode 3", "mode 2"}
            << QStringList{"3 2 shown 2 s", "3 10 shown 10 s", "4 2 shown 2 s", "3 2 shown 2 s"};
        QTest::newRow("slider held within 2 to 60")
            << QStringList{"mode 3", "slider 1", "slider 100"}
            << QStringList{"4 2 shown 2 s", "4 2 shown 2 s", "4 60 shown 60 s"};
    }

    void capture_modes()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, after);
        gimbal_control controller;
        gimbal_menu menu(nullptr, &controller);
        menu.show();
        QCOMPARE(controller.capture_mode, 1);
        QCOMPARE(controller.capture_param, 2);
        QCOMPARE(menu.capture_mode_box->currentIndex(), 0);
        QVERIFY(!menu.value_slider->isVisible());
        QVERIFY(menu.value_display->text().isEmpty());
        QVERIFY(!menu.value_display->isEnabled());
        for (int i = 0; i < steps.size(); ++i) {
            const QStringList step = steps[i].split(' ');
            if (step[0] == QLatin1String("mode"))
                menu.capture_mode_box->setCurrentIndex(step[1].toInt());
            else
                menu.value_slider->setValue(step[1].toInt());
            const QString seen = QStringLiteral("%1 %2 %3 %4")
                                     .arg(controller.capture_mode)
                                     .arg(controller.capture_param)
                                     .arg(menu.value_slider->isVisible() ? "shown" : "hidden", menu.value_display->text());
            QCOMPARE(seen, after[i]);
        }
    }

    // Two views, two menus, one controller: a choice in one takes effect for both but is not shown in the other.
    void two_menus_one_controller()
    {
        gimbal_control controller;
        gimbal_menu first(nullptr, &controller);
        gimbal_menu second(nullptr, &controller);
        first.capture_mode_box->setCurrentIndex(2);
        QCOMPARE(controller.capture_mode, 3);
        QCOMPARE(second.capture_mode_box->currentIndex(), 0);
        // The identify row and an unconnected download row change nothing outside their boxes.
        second.identify_box->setCurrentIndex(1);
        second.download_box->setCurrentIndex(1);
        QCOMPARE(controller.capture_mode, 3);
        QCOMPARE(controller.capture_param, 2);
        QVERIFY(!aim_point);
        QVERIFY(!backup);
        QVERIFY(!read_setting(config_ini_path(), "/AIM_POINT").isValid());
    }

    void flags_round_trip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("aim point") << "/AIM_POINT";
        QTest::newRow("backup") << "/BACKUP";
    }

    void flags_round_trip()
    {
        QFETCH(QString, key);
        const bool is_aim = key == QLatin1String("/AIM_POINT");
        auto flag = [&] { return is_aim ? aim_point : backup; };
        auto box = [&](gimbal_menu &m) { return is_aim ? m.aim_point_box : m.backup_box; };
        gimbal_control controller;
        {
            // Missing key: "off", flag clear.
            gimbal_menu menu(nullptr, &controller);
            QCOMPARE(box(menu)->currentIndex(), 0);
            QVERIFY(!flag());
        }
        write_setting(config_ini_path(), key, 1);
        gimbal_menu menu(nullptr, &controller);
        QCOMPARE(box(menu)->currentIndex(), 1);
        QVERIFY(flag());
        QCOMPARE(read_setting(config_ini_path(), key).toInt(), 1);
        box(menu)->setCurrentIndex(0);
        QVERIFY(!flag());
        QCOMPARE(read_setting(config_ini_path(), key).toInt(), 0);
        // The next start reads the choice back.
        gimbal_menu again(nullptr, &controller);
        QCOMPARE(box(again)->currentIndex(), 0);
        QVERIFY(!flag());
    }

    void calibration_reaches_the_gimbal()
    {
        gimbal_state state;
        gimbal_command_server gimbal(&state, camera_type_single);
        QVERIFY(gimbal.listen(QHostAddress(device_address), gimbal_port));
        conn_mode = 1;
        camera_type = camera_type_single;
        global_tavrin_tcpip = device_address;
        global_tavrin_tcpport = QString::number(gimbal_port);
        global_tavrin_rtspip = device_address;
        gimbal_control controller;
        controller.reset_ip();
        QTRY_VERIFY_WITH_TIMEOUT(controller.gimbal_settings->tcp_link->getIsConnected(), 8000);
        gimbal_menu menu(nullptr, &controller);
        menu.show();
        QTest::mouseClick(menu.calibrate_button, Qt::LeftButton);
        QTRY_COMPARE(state.snapshot().calibrations, 1);
        QTest::mouseClick(menu.calibrate_button, Qt::LeftButton);
        QTRY_COMPARE(state.snapshot().calibrations, 2);
    }

    void picture_row_and_look()
    {
        gimbal_control controller;
        gimbal_menu menu(nullptr, &controller);
        menu.resize(420, 320);
        menu.show();
        QVERIFY(!menu.picture_button->isVisible());
        QMenu picture;
        menu.set_picture_menu(&picture);
        QVERIFY(menu.picture_button->isVisible());
        QCOMPARE(menu.picture_button->menu(), &picture);
        QCOMPARE(menu.windowTitle(), QStringLiteral("settings"));
        menu.capture_mode_box->setCurrentIndex(2);
        const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(dir);
        QVERIFY(menu.grab().save(dir + QStringLiteral("/gimbal_menu.png")));
    }
};

QTEST_MAIN(test_gimbal_menu)
#include "test_gimbal_menu.moc"
