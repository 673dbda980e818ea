// The gimbal menu: capture mode and slider against the controller's capture fields, and the reticle
// and backup choices kept in config.ini across menus (program starts).
#include "gimbal_menu.h"

#include "app_settings.h"
#include "gimbal_control.h"
#include "station_state.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class test_gimbal_menu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Steps on one menu: "mode i" selects capture mode i, "slide v" moves the slider; after each the
    // controller's mode and parameter, the slider's visibility and the display text.
    void capture_choices_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected"); // per step: "mode param visible text"
        QTest::newRow("delay shot shows the delay")
            << QStringList{"mode 2", "slide 10"} << QStringList{"3 2 1 2 s", "3 10 1 10 s"};
        QTest::newRow("continue and single keep the parameter")
            << QStringList{"mode 2", "slide 10", "mode 1", "mode 0"}
            << QStringList{"3 2 1 2 s", "3 10 1 10 s", "2 10 0 10 s", "1 10 0 10 s"};
        QTest::newRow("timer shot and back shows the delay again")
            << QStringList{"mode 2", "slide 10", "mode 3", "mode 2"}
            << QStringList{"3 2 1 2 s", "3 10 1 10 s", "4 2 1 2 s", "3 2 1 2 s"};
        QTest::newRow("slider held within 2..60")
            << QStringList{"mode 3", "slide 100", "slide 0"} << QStringList{"4 2 1 2 s", "4 60 1 60 s", "4 2 1 2 s"};
    }
    void capture_choices()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        gimbal_control controller;
        gimbal_menu menu(nullptr, &controller);
        QCOMPARE(controller.capture_mode, 1);
        QCOMPARE(controller.capture_param, 2);
        QVERIFY(menu.value_display->text().isEmpty());
        for (int i = 0; i < steps.size(); ++i) {
            const QStringList step = steps[i].split(' ');
            if (step[0] == "mode")
                menu.capture_mode_box->setCurrentIndex(step[1].toInt());
            else
                menu.slider->setValue(step[1].toInt());
            const QStringList want = expected[i].split(' ');
            QCOMPARE(controller.capture_mode, want[0].toInt());
            QCOMPARE(controller.capture_param, want[1].toInt());
            QCOMPARE(!menu.slider->isHidden(), want[2] == "1");
            QCOMPARE(!menu.value_display->isHidden(), want[2] == "1");
            QCOMPARE(menu.value_display->text(), want.mid(3).join(' '));
        }
    }

    // Two menus over one controller: a choice in one takes effect for both but shows only in itself.
    void two_menus_one_controller()
    {
        gimbal_control controller;
        gimbal_menu first(nullptr, &controller);
        gimbal_menu second(nullptr, &controller);
        second.capture_mode_box->setCurrentIndex(1);
        QCOMPARE(controller.capture_mode, 2);
        QCOMPARE(first.capture_mode_box->currentIndex(), 0);
        // The "identify" row and an unconnected "download" row change nothing.
        const bool aim = controller.state()->aim_point();
        second.identify_box->setCurrentIndex(1);
        second.download_box->setCurrentIndex(1);
        QCOMPARE(controller.capture_mode, 2);
        QCOMPARE(controller.state()->aim_point(), aim);
    }

    // "/AIM_POINT" and "/BACKUP": a missing key starts "off"; a choice is written and the next menu
    // starts with it.
    void settings_round_trip_data()
    {
        QTest::addColumn<QString>("key");
        QTest::newRow("aim point") << "/AIM_POINT";
        QTest::newRow("backup") << "/BACKUP";
    }
    void settings_round_trip()
    {
        QFETCH(QString, key);
        auto box_of = [&](gimbal_menu &m) { return key == "/AIM_POINT" ? m.aim_point_box : m.backup_box; };
        QFile::remove(config_ini_path());
        auto controller = std::make_unique<gimbal_control>();
        auto flag = [&] { return key == "/AIM_POINT" ? controller->state()->aim_point() : controller->state()->backup(); };
        {
            gimbal_menu menu(nullptr, controller.get());
            QCOMPARE(box_of(menu)->currentIndex(), 0);
            QVERIFY(!flag());
            box_of(menu)->setCurrentIndex(1);
            QVERIFY(flag());
            QCOMPARE(read_setting(config_ini_path(), key).toInt(), 1);
        }
        // The next program start: a new station, whose menu starts with the stored choice.
        controller = std::make_unique<gimbal_control>();
        {
            gimbal_menu menu(nullptr, controller.get());
            QCOMPARE(box_of(menu)->currentIndex(), 1);
            QVERIFY(flag());
            box_of(menu)->setCurrentIndex(0);
            QVERIFY(!flag());
            QCOMPARE(read_setting(config_ini_path(), key).toInt(), 0);
        }
        gimbal_menu menu(nullptr, controller.get());
        QCOMPARE(box_of(menu)->currentIndex(), 0);
    }

    void figures_toggle()
    {
        gimbal_control controller;
        gimbal_menu menu(nullptr, &controller);
        QSignalSpy toggled(&menu, &gimbal_menu::figures_toggled);
        menu.figures_box->setCurrentIndex(1);
        menu.figures_box->setCurrentIndex(0);
        QCOMPARE(toggled.size(), 2);
        QCOMPARE(toggled[0].first().toBool(), true);
        QCOMPARE(toggled[1].first().toBool(), false);
    }
};

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toLocal8Bit());
    qputenv("HOME", home.path().toLocal8Bit());
    QApplication app(argc, argv);
    test_gimbal_menu test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_gimbal_menu.moc"
