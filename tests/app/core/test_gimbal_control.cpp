// The gimbal controller against the simulator's gimbal command port and camera HTTP server, run in
// this process on 127.0.1.10: every action is checked where it lands, at the simulated device.
#include "gimbal_control.h"

#include "gimbal_command_server.h"
#include "gimbal_state.h"
#include "app_settings.h"
#include "global_state.h"
#include "http_camera_server.h"

#include <oskel/tracking_cv.h>
#include <varnak/camera_settings.h>
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "low_port_namespace.h"

#include <memory>

namespace {
const QString device_address = QStringLiteral("127.0.1.10");
constexpr quint16 gimbal_port = 2000;

struct command
{
    int id;
    int dest;
    int p1;
    int p2;
};

command decode(const QByteArray &frame)
{
    auto at = [&](int i) { return i < frame.size() ? int(static_cast<unsigned char>(frame.at(i))) : -1; };
    return {at(15), at(14), at(16), at(17)};
}
} // namespace

class test_gimbal_control : public QObject
{
    Q_OBJECT

    gimbal_state state;
    std::unique_ptr<gimbal_command_server> gimbal;
    std::unique_ptr<http_camera_server> camera;
    std::unique_ptr<gimbal_control> controller;
    QList<command> commands; // frames applied at the simulated gimbal, in order

    bool start_camera(int type)
    {
        camera.reset();
        camera = std::make_unique<http_camera_server>(&state);
        http_camera_options options;
        options.address = device_address;
        options.ports = {80};
        options.camera_type = type;
        return camera->start(options);
    }

    QList<command> commands_with_id(int id) const
    {
        QList<command> out;
        for (const command &c : commands) {
            if (c.id == id)
                out << c;
        }
        return out;
    }

    QStringList camera_targets() const
    {
        QStringList out;
        for (const QString &t : camera->answered_targets())
            out << t.section(QLatin1Char(' '), 1);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(device_address), 80))
            QSKIP("cannot bind port 80 on 127.0.1.10 (the camera's HTTP port): run as root or with "
                  "cap_net_bind_service");
        probe.close();
        gimbal = std::make_unique<gimbal_command_server>(&state, 1);
        QVERIFY(gimbal->listen(QHostAddress(device_address), gimbal_port));
        connect(gimbal.get(), &gimbal_command_server::frame_applied, this,
                [this](const QByteArray &frame) { commands << decode(frame); });
        QVERIFY(start_camera(camera_type_single));

        conn_mode = 1;
        camera_type = camera_type_single;
        global_tavrin_tcpip = device_address;
        global_tavrin_tcpport = QString::number(gimbal_port);
        global_tavrin_rtspip = device_address;
        controller = std::make_unique<gimbal_control>();
        QVERIFY(controller->reset_ip());
        QTRY_VERIFY_WITH_TIMEOUT(controller->gimbal_settings->tcp_link->getIsConnected(), 8000);
    }

    void init()
    {
        commands.clear();
        if (camera)
            camera->clear_requests();
        conn_mode = 1;
        camera_type = camera_type_single;
    }

    void cleanupTestCase()
    {
        if (controller)
            controller->video_on = false;
        controller.reset();
    }

    void next_image_effect_cycles()
    {
        for (int expected : {1, 2, 0, 1}) {
            const int before = commands.size();
            controller->next_image_effect();
            QTRY_COMPARE(commands.size(), before + 1);
            QCOMPARE(commands.last().id, 0x02);
            QCOMPARE(commands.last().dest, int(dest_second_channel));
            QCOMPARE(commands.last().p1, expected);
            QCOMPARE(state.snapshot().image_effect, expected);
        }
    }

    // Each press of the capture button: what reaches the gimbal or the B4700 camera, the button shown,
    // and the capture state after it.
    void capture_state_machine_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("param");
        QTest::addColumn<QStringList>("presses"); // per press: "gimbal m,p" or "b4700 <mode>", then button, state
        QTest::newRow("single shot") << 1 << 1 << 2 << QStringList{"gimbal 1,255 off 0", "gimbal 1,255 off 0"};
        QTest::newRow("continuous") << 1 << 2 << 2 << QStringList{"gimbal 2,255 on 1", "gimbal 5,0 off 0"};
        QTest::newRow("delayed 5 s") << 1 << 3 << 5 << QStringList{"gimbal 3,5 off 0", "gimbal 3,5 off 0"};
        QTest::newRow("timed 4 s") << 7 << 4 << 4 << QStringList{"gimbal 4,4 on 1", "gimbal 5,0 off 0"};
        QTest::newRow("B4700 single") << 3 << 1 << 2 << QStringList{"b4700 0 off 0"};
        QTest::newRow("B4700 continuous") << 3 << 2 << 2 << QStringList{"b4700 1 on 2", "b4700 2 off 0"};
        QTest::newRow("B4700 delayed goes to the gimbal") << 3 << 3 << 3 << QStringList{"gimbal 3,3 off 0"};
        QTest::newRow("B4700 timed goes to the gimbal") << 3 << 4 << 6 << QStringList{"gimbal 4,6 on 1", "gimbal 5,0 off 0"};
    }
    void capture_state_machine()
    {
        QFETCH(int, type);
        QFETCH(int, mode);
        QFETCH(int, param);
        QFETCH(QStringList, presses);
        camera_type = type;
        controller->capture_state = 0;
        controller->capture_mode = mode;
        controller->capture_param = param;
        QSignalSpy buttons(controller.get(), &gimbal_control::send_button_state);
        for (const QString &press : presses) {
            const QStringList parts = press.split(QLatin1Char(' '));
            commands.clear();
            camera->clear_requests();
            controller->take_photo();
            if (parts[0] == QLatin1String("gimbal")) {
                const QStringList mp = parts[1].split(QLatin1Char(','));
                QTRY_COMPARE(commands_with_id(0x10).size(), 1);
                QCOMPARE(commands_with_id(0x10).first().p1, mp[0].toInt());
                QCOMPARE(commands_with_id(0x10).first().p2, mp[1].toInt());
                QVERIFY(camera_targets().isEmpty());
            } else {
                QCOMPARE(camera_targets(), QStringList{"/cgi-bin/configManager.cgi?action=capture&mode=" + parts[1]});
                QTest::qWait(100);
                QVERIFY(commands_with_id(0x10).isEmpty());
            }
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first().at(0).toString(), QStringLiteral("capture"));
            QCOMPARE(buttons.first().at(1).toBool(), parts[2] == QLatin1String("on"));
            QCOMPARE(controller->capture_state, parts[3].toInt());
            buttons.clear();
        }
    }

    // Zoom and focus: the B4700 takes its own commands over HTTP, every other camera the gimbal's.
    void zoom_and_focus_routing()
    {
        using action = std::function<void(gimbal_control &)>;
        const QList<QPair<action, QString>> b4700{
            {[](gimbal_control &c) { c.zoom_in(true, dest_main_channel); }, "zoom&mode=0"},
            {[](gimbal_control &c) { c.zoom_in(false, dest_main_channel); }, "zoom&mode=1"},
            {[](gimbal_control &c) { c.zoom_out(true, dest_main_channel); }, "zoom&mode=2"},
            {[](gimbal_control &c) { c.zoom_out(false, dest_main_channel); }, "zoom&mode=3"},
            {[](gimbal_control &c) { c.focus_add(true); }, "focus&mode=1"},
            {[](gimbal_control &c) { c.focus_add(false); }, "focus&mode=2"},
            {[](gimbal_control &c) { c.focus_sub(true); }, "focus&mode=3"},
            {[](gimbal_control &c) { c.focus_sub(false); }, "focus&mode=4"},
            {[](gimbal_control &c) { c.focus_auto(); }, "focus&mode=0"},
        };
        camera_type = camera_type_b4700;
        for (const auto &step : b4700) {
            camera->clear_requests();
            step.first(*controller);
            QCOMPARE(camera_targets(), QStringList{"/cgi-bin/configManager.cgi?action=" + step.second});
        }
        QTest::qWait(200);
        QVERIFY(commands_with_id(0x12).isEmpty());
        QVERIFY(commands_with_id(0x13).isEmpty());

        // The same presses on a gimbal camera, with the channel of the view they came from.
        const QList<QPair<action, QVector<int>>> gimbal_steps{
            {[](gimbal_control &c) { c.zoom_in(true, dest_second_channel); }, {0x12, 0x1F, 1}},
            {[](gimbal_control &c) { c.zoom_in(false, dest_second_channel); }, {0x12, 0x1F, 3}},
            {[](gimbal_control &c) { c.zoom_out(true, dest_main_channel); }, {0x12, 0x0F, 2}},
            {[](gimbal_control &c) { c.zoom_out(false, dest_main_channel); }, {0x12, 0x0F, 3}},
            {[](gimbal_control &c) { c.zoom_reset(); }, {0x12, 0x0F, 4}},
            {[](gimbal_control &c) { c.focus_add(true); }, {0x13, -2, 1}},
            {[](gimbal_control &c) { c.focus_add(false); }, {0x13, -2, 3}},
            {[](gimbal_control &c) { c.focus_sub(true); }, {0x13, -2, 2}},
            {[](gimbal_control &c) { c.focus_auto(); }, {0x13, -2, 4}},
        };
        camera_type = camera_type_single;
        camera->clear_requests();
        for (const auto &step : gimbal_steps) {
            commands.clear();
            step.first(*controller);
            QTRY_COMPARE(commands.size(), 1);
            QCOMPARE(commands.first().id, step.second[0]);
            if (step.second[1] >= 0)
                QCOMPARE(commands.first().dest, step.second[1]);
            QCOMPARE(commands.first().p1, step.second[2]);
        }
        QVERIFY(camera_targets().isEmpty());
    }

    // While steering a rate command goes out every 50 ms with the latest values; a second start only
    // changes the values; stop ends the stream.
    void steering_stream()
    {
        int ticks = 0; // rate commands the controller's timer asked for
        const QMetaObject::Connection counting =
            connect(&controller->control_timer, &QTimer::timeout, this, [&ticks] { ++ticks; });
        QElapsedTimer window;
        window.start();
        controller->steer(3000, -2000, true);
        QVERIFY(controller->control_timer.isActive());
        QTest::qWait(500);
        controller->steer(-1000, 500, true);
        QVERIFY(controller->control_timer.isActive());
        QTest::qWait(500);
        controller->steer(0, 0, false);
        const qint64 window_ms = window.elapsed();
        QVERIFY(!controller->control_timer.isActive());
        disconnect(counting);
        // Every command the timer sent arrives; none arrives twice.
        QTRY_COMPARE_WITH_TIMEOUT(int(commands_with_id(0x04).size()), ticks, 10000);
        const QList<command> rates = commands_with_id(0x04);
        // One per 50 ms of the window as measured: a timer never fires early, so a second stream
        // shows above the upper bound; a loaded machine skips ticks, but never most of them (19 of
        // 20 measured in a quiet second, 16 under the sanitizers).
        const int nominal = int(window_ms / 50);
        qInfo("rate commands in %lld ms of steering: %d (one per 50 ms: %d)", window_ms, int(rates.size()), nominal);
        QVERIFY2(rates.size() >= qMax(2, nominal * 2 / 5) && rates.size() <= nominal + 1,
                 qPrintable(QStringLiteral("%1 in %2 ms").arg(rates.size()).arg(window_ms)));
        QCOMPARE(rates.first().p1 | (rates.first().p2 << 8), 3000);
        const command last = rates.last();
        QCOMPARE(short(last.p1 | (last.p2 << 8)), short(-1000));
        const int stopped = commands_with_id(0x04).size();
        QTest::qWait(300);
        QCOMPARE(commands_with_id(0x04).size(), stopped);
    }

    // The recording button follows the camera's own answer 1000 ms (B4700: 1500 ms) after a toggle;
    // in cloud mode and for type 4 the state is inverted blindly, with no read-back.
    void recording_read_back_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("delay");
        QTest::newRow("gimbal camera") << 1 << 1 << 1000;
        QTest::newRow("B4700") << 1 << 3 << 1500;
        QTest::newRow("type 4") << 1 << 4 << -1;
        QTest::newRow("cloud") << 2 << 1 << -1;
    }
    void recording_read_back()
    {
        QFETCH(int, mode);
        QFETCH(int, type);
        QFETCH(int, delay);
        conn_mode = mode;
        camera_type = type;
        controller->video_on = false;
        state.update([](gimbal_snapshot &s) { s.recording = false; });
        QSignalSpy buttons(controller.get(), &gimbal_control::send_button_state);
        for (bool expected : {true, false}) {
            buttons.clear();
            QElapsedTimer clock;
            clock.start();
            controller->toggle_video();
            QTRY_COMPARE(state.snapshot().recording, expected);
            if (delay < 0) {
                QCOMPARE(controller->video_on, expected);
                QTest::qWait(1200);
                QCOMPARE(buttons.size(), 0);
                QVERIFY(!controller->video_timer.isActive());
                continue;
            }
            QTRY_COMPARE_WITH_TIMEOUT(buttons.size(), 1, delay * 4);
            QVERIFY2(clock.elapsed() >= delay * 95 / 100, qPrintable(QString::number(clock.elapsed())));
            QCOMPARE(buttons.first().at(0).toString(), QStringLiteral("video"));
            QCOMPARE(buttons.first().at(1).toBool(), expected);
            QCOMPARE(controller->video_on, expected);
            QVERIFY(!controller->video_timer.isActive()); // read once
        }
    }

    void tracking_toggles()
    {
        QSignalSpy buttons(controller.get(), &gimbal_control::send_button_state);
        controller->track_mode = false;
        controller->toggle_track(true, dest_second_channel);
        QTRY_VERIFY(state.snapshot().tracking);
        QCOMPARE(state.snapshot().track_channel, 0x1F);
        controller->toggle_track(true, dest_second_channel);
        QTRY_VERIFY(!state.snapshot().tracking);
        // PC tracking: the tracker is closed and the gimbal told to stop following it.
        controller->gimbal_settings->hardware_track = false;
        controller->toggle_track(false, dest_main_channel);
        QVERIFY(controller->track_mode);
        controller->toggle_track(false, dest_main_channel);
        controller->gimbal_settings->hardware_track = true;
        QTRY_COMPARE(commands_with_id(0x16).size(), 1);
        QCOMPARE(commands_with_id(0x16).first().p1, 0);
        QCOMPARE(commands_with_id(0x06).size(), 1); // the PC tracker's stop is not the gimbal's
        QCOMPARE(buttons.size(), 4);
        QList<bool> shown;
        for (const auto &b : buttons)
            shown << b.at(1).toBool();
        QCOMPARE(shown, (QList<bool>{true, false, true, false}));
    }

    void camera_type_detection_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("served");
        QTest::addColumn<int>("type");
        for (int t = 1; t <= 7; ++t)
            QTest::addRow("direct %d", t) << 1 << t << t;
        QTest::newRow("cloud is always 1") << 2 << 3 << 1;
    }
    void camera_type_detection()
    {
        QFETCH(int, mode);
        QFETCH(int, served);
        QFETCH(int, type);
        QVERIFY(start_camera(served));
        conn_mode = mode;
        camera_type = 0;
        const unsigned answers = controller->camera_type_answers;
        Q_EMIT controller->get_camera_type_sig();
        QCOMPARE(int(camera_type), type);
        QCOMPARE(controller->camera_type_answers.load(), answers + 1);
        QVERIFY(start_camera(camera_type_single));
    }

    // No camera at all: two empty answers make type 5; a mode other than 1 and 2 leaves the type alone.
    void camera_type_without_camera()
    {
        camera.reset();
        conn_mode = 1;
        camera_type = 0;
        controller->get_camera_type_slot();
        QCOMPARE(int(camera_type), camera_type_other);
        conn_mode = 0;
        camera_type = 0;
        controller->get_camera_type_slot();
        QCOMPARE(int(camera_type), 0);
        QVERIFY(start_camera(camera_type_single));
    }

    void telemetry_is_kept()
    {
        Q_EMIT controller->gimbal_settings->gpsRec_sig(30.5, 114.25, 88.5);
        QCOMPARE(controller->gps_latitude, 30.5);
        QCOMPARE(controller->gps_longitude, 114.25);
        QCOMPARE(controller->gps_altitude, 88.5);
        Q_EMIT controller->gimbal_settings->trackRec_sig(QRect(100, 200, 300, 400));
        QCOMPARE(controller->track_rect, QRect(100, 200, 300, 400));

        IdentifyObject a{1, 2, 3, 4, QStringLiteral("car")};
        IdentifyObject b{5, 6, 7, 8, QStringLiteral("person")};
        controller->show_objects = false;
        Q_EMIT controller->gimbal_settings->identifyRec_sig({&a});
        QVERIFY(controller->objects.isEmpty());
        controller->show_objects = true;
        Q_EMIT controller->gimbal_settings->identifyRec_sig({&b});
        controller->show_objects = false; // switched off: the old objects are let go at the next report
        Q_EMIT controller->gimbal_settings->identifyRec_sig({&a});
        QVERIFY(controller->objects.isEmpty());
        controller->show_objects = true;
        Q_EMIT controller->gimbal_settings->identifyRec_sig({&a});
        Q_EMIT controller->gimbal_settings->identifyRec_sig({});
        QCOMPARE(controller->objects, QList<IdentifyObject *>{&a}); // an empty report keeps the last objects
        Q_EMIT controller->gimbal_settings->identifyRec_sig({&b});
        QCOMPARE(controller->objects, QList<IdentifyObject *>{&b});
        controller->objects.clear();
        controller->show_objects = false;
    }

    // A snapshot saved on the PC carries the last position; no temporary copy is left behind.
    void capture_to_folder_tags_the_photo()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        controller->updateGPS(22.543096, 113.934528, 123.45);
        const QString path = controller->capture_to_folder(folder.path());
        QVERIFY(!path.isEmpty());
        QVERIFY(QFile::exists(path));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
        QProcess exiftool;
        exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-s3"),
                                                    QStringLiteral("-GPSLatitude"), QStringLiteral("-GPSLongitude"),
                                                    QStringLiteral("-GPSAltitude"), path});
        QVERIFY(exiftool.waitForFinished(30000));
        const QStringList values = QString::fromUtf8(exiftool.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(values.size(), 3);
        QVERIFY2(qAbs(values[0].toDouble() - 22.543096) < 1e-5, qPrintable(values[0]));
        QVERIFY2(qAbs(values[1].toDouble() - 113.934528) < 1e-5, qPrintable(values[1]));
        QVERIFY2(qAbs(values[2].toDouble() - 123.45) < 0.011, qPrintable(values[2]));

        // No camera: nothing saved, an empty text.
        camera.reset();
        QVERIFY(controller->capture_to_folder(folder.path()).isEmpty());
        QVERIFY(start_camera(camera_type_single));
    }

    // reset_ip points the command link and both camera objects at the endpoints of the mode: the
    // direct page's in mode 1, the relay's from ip.ini in mode 2, nothing in any other mode.
    void reset_ip_follows_the_mode()
    {
        const QString relay = QStringLiteral("127.0.1.11");
        QTcpServer relay_server;
        QVERIFY(relay_server.listen(QHostAddress(relay), 2001));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), relay);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/PORT"), 2001);
        conn_mode = 0;
        QVERIFY(!controller->reset_ip());
        conn_mode = 2;
        QVERIFY(controller->reset_ip());
        QTRY_VERIFY_WITH_TIMEOUT(relay_server.hasPendingConnections(), 10000);
        camera->clear_requests();
        QVERIFY(!controller->camera_settings->get_record_status()); // goes to the relay host, not the camera
        QVERIFY(camera_targets().isEmpty());

        conn_mode = 1;
        QVERIFY(controller->reset_ip());
        relay_server.close();
        commands.clear();
        // Commands sent while the link is still moving back are dropped; one gets through once it is there.
        QTRY_VERIFY_WITH_TIMEOUT((controller->go_back(), !commands.isEmpty()), 10000);
        controller->camera_settings->get_record_status();
        QCOMPARE(camera_targets().size(), 1);
    }

    // A recording started from the station is stopped when the controller goes (not in cloud mode).
    void destructor_stops_recording()
    {
        auto second = std::make_unique<gimbal_control>();
        QVERIFY(second->reset_ip());
        QTRY_VERIFY_WITH_TIMEOUT(second->gimbal_settings->tcp_link->getIsConnected(), 8000);
        state.update([](gimbal_snapshot &s) { s.recording = true; });
        second->video_on = true;
        commands.clear();
        second.reset();
        QTRY_VERIFY(!state.snapshot().recording);
        QCOMPARE(commands_with_id(0x11).size(), 1);
    }
};

int main(int argc, char *argv[])
{
    low_ports::ensure(argc, argv, "127.0.1.10");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    test_gimbal_control test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_gimbal_control.moc"
