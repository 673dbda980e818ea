// The connection manager with the real controller and connection pages, against gimbal_sim programs
// (gimbal port 2000, RTSP 554, camera HTTP 80, relay side) and a real mosquitto, each on loopback
// addresses of its own in 127.0.1.20-127.0.1.49.
#include "app_settings.h"
#include "auto_connections.h"
#include "could_connect_widget.h"
#include "gimbal_connections.h"
#include "gimbal_control.h"
#include "station_state.h"
#include "http_camera_server.h"
#include "gimbal_state.h"
#include "ip_widget.h"
#include "mosquitto_broker.h"
#include "sim_process.h"
#include "tavrin_widget.h"
#include "tervane.h"

#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include "low_port_namespace.h"

#include <memory>

namespace {

// Every log line and relay request, in the order they happened, from every thread.
QMutex events_mutex;
QStringList events;
QtMessageHandler previous_handler = nullptr;

void record(const QString &event)
{
    QMutexLocker lock(&events_mutex);
    events << event;
}

QStringList recorded()
{
    QMutexLocker lock(&events_mutex);
    return events;
}

int index_of(const QString &event)
{
    return recorded().indexOf(event);
}

void capture_log(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    record(message);
    if (previous_handler)
        previous_handler(type, context, message);
}

// The parts of the window that the connection manager works with: the controller, both pages and the
// loop, built on the settings the test wrote. The loop goes first, as in the window.
struct connection_rig
{
    explicit connection_rig(int mode = 1)
    {
        controller.state()->set_connection_mode(mode);
        loop = std::make_unique<auto_connections>(&controller);
        direct.drive(loop.get(), 1);
        cloud.drive(loop.get(), 2);
        QObject::connect(&controller, &gimbal_control::send_connect, &controller, [this] { ++connects; });
        QObject::connect(loop->steps, &gimbal_connections::connect_mqtt_sig, loop->steps,
                         [](const QString &, const QString &, const QString &id, bool on) {
                             record(QStringLiteral("relay %1 %2").arg(id).arg(on));
                         },
                         Qt::DirectConnection);
    }

    connection_page *page() { return controller.state()->connection_mode() == 2 ? static_cast<connection_page *>(&cloud) : &direct; }
    void press_connect() { QTest::mouseClick(page()->connect_button, Qt::LeftButton); }

    gimbal_control controller;
    tavrin_widget direct{controller.state()};
    could_connect_widget cloud{controller.state()};
    std::unique_ptr<auto_connections> loop;
    int connects = 0;
};

void write_direct(const QString &address)
{
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), address);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), address);
}

void write_cloud(const QString &relay, quint16 relay_port, const QString &rtsp, const QString &uid)
{
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), relay);
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/PORT"), relay_port);
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), rtsp);
    write_setting(ip_ini_path(), QStringLiteral("/UID"), uid);
}

QStringList sim_arguments(const QString &address, int type, const QStringList &more = {})
{
    return QStringList{QStringLiteral("--address"), address, QStringLiteral("--camera-type"), QString::number(type),
                       QStringLiteral("--resolution"), QStringLiteral("320x240"), QStringLiteral("--fps"),
                       QStringLiteral("10"), QStringLiteral("--objects"), QString()}
           + more;
}

int accepted_frames(sim_process &sim)
{
    const QString state = sim.state();
    const int at = state.indexOf(QLatin1String("accepted="));
    return at < 0 ? -1 : state.mid(at + 9).section(QLatin1Char(' '), 0, 0).toInt();
}

} // namespace

class test_connection_manager : public QObject
{
    Q_OBJECT

    std::unique_ptr<mosquitto_broker> broker;
    const QString broker_address = QStringLiteral("127.0.1.30");
    const QString relay_user = QStringLiteral("station-ab12");
    const QString relay_password = QStringLiteral("Rl-7q2!x");

private Q_SLOTS:
    void initTestCase()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QStringLiteral("127.0.1.21")), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root, or give the test "
                  "cap_net_bind_service");
        probe.close();
        previous_handler = qInstallMessageHandler(capture_log);
        broker = std::make_unique<mosquitto_broker>(broker_address);
        // The station's own relay login, besides the built-in one the simulators use.
        QVERIFY(broker->add_user(relay_user, relay_password));
        QVERIFY(broker->start());
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(previous_handler);
        broker.reset();
    }

    void init()
    {
        QFile::remove(ip_ini_path());
        QFile::remove(config_ini_path());
        write_default_settings();
        // Nothing of a test may reach the defaults' addresses.
        write_direct(QStringLiteral("127.0.1.49"));
        write_cloud(QStringLiteral("127.0.1.49"), 8082, QStringLiteral("127.0.1.49"), QStringLiteral("1234"));
        QMutexLocker lock(&events_mutex);
        events.clear();
    }

    // Direct mode: the URLs for the camera type reach the simulator (one and two streams), the
    // command link works once the video is up, send_connect comes once.
    void direct_mode_per_camera_type_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("1") << 1 << QStringList{"/cam/realmonitor?channel=1&subtype=2"};
        QTest::newRow("2") << 2 << QStringList{"/cam/realmonitor?channel=1&subtype=1", "/cam/realmonitor?channel=1&subtype=2"};
        QTest::newRow("3") << 3 << QStringList{"/live"};
        QTest::newRow("4") << 4 << QStringList{"/ch1/sub/av_stream"};
        QTest::newRow("5") << 5 << QStringList{"/user=admin&password=&channel=1&stream=0.sdp"};
        QTest::newRow("6") << 6 << QStringList{"/livestream/12"};
        QTest::newRow("7") << 7
                           << QStringList{"/cam/realmonitor?channel=1&subtype=1&proto=Private3",
                                          "/cam/realmonitor?channel=2&subtype=1&proto=Private3"};
    }
    void direct_mode_per_camera_type()
    {
        QFETCH(int, type);
        QFETCH(QStringList, paths);
        const QString address = QStringLiteral("127.0.1.%1").arg(20 + type);
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, type));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_direct(address);
        connection_rig s;
        s.press_connect();
        QCOMPARE(s.direct.connect_button->text(), QStringLiteral("stop connect"));
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QCOMPARE(s.controller.state()->camera_type(), type);
        QTRY_COMPARE(s.connects, 1);
        QCOMPARE(sim.media_paths(), paths);
        QCOMPARE(s.controller.state()->direct().rtsp_ip, address);

        // The command link reaches the gimbal of this simulator.
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.gimbal_settings->tcp_link->getIsConnected(), 10000);
        const int before = accepted_frames(sim);
        s.controller.go_back();
        QTRY_VERIFY(accepted_frames(sim) > before);

        // Up: the loop does nothing more.
        QTest::qWait(1500);
        QCOMPARE(s.connects, 1);
        QCOMPARE(sim.media_paths(), paths);
        QCOMPARE(recorded().filter(QStringLiteral("connect success!")).size(), 1);
        QVERIFY(recorded().filter(QStringLiteral("relay")).isEmpty()); // upload off: no relay
    }

    // A dual camera whose second stream is refused: the first stream is closed again and the attempt
    // fails; the status line says so.
    void direct_dual_camera_second_stream_refused()
    {
        const QString address = QStringLiteral("127.0.1.28");
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, 2, {QStringLiteral("--refuse-second-stream")}));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_direct(address);
        connection_rig s;
        s.press_connect();
        QTRY_VERIFY_WITH_TIMEOUT(s.direct.status_label->text().contains(QLatin1String("connect to rtsp server...")), 30000);
        QVERIFY(!s.controller.state()->video_connected());
        QCOMPARE(s.connects, 0);
        QVERIFY(sim.media_paths().contains(QStringLiteral("/cam/realmonitor?channel=1&subtype=1")));
        // Every RTSP connection the station opened is closed again.
        QTRY_COMPARE(sim.count(QStringLiteral("rtsp client closed")), sim.count(QStringLiteral("rtsp client connected")));
        QVERIFY(sim.count(QStringLiteral("rtsp client connected")) >= 2);
    }

    // Cloud mode: relay on with the device id, camera type forced to 1, video from the relay's path.
    // The relay logs in with the login written in ip.ini. A new device id switches the relay off with
    // that id before switching it on.
    void cloud_mode_through_the_relay()
    {
        const QString address = QStringLiteral("127.0.1.31");
        const QString id = QStringLiteral("AB12");
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, 2,
                                                      {QStringLiteral("--broker-host"), broker_address,
                                                       QStringLiteral("--broker-port"), broker->port_text(),
                                                       QStringLiteral("--device-id"), id}));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_cloud(broker_address, broker->port(), address, id);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/USER"), relay_user);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_MQTT/PASSWORD"), relay_password);
        connection_rig s(2);
        s.press_connect();
        QCOMPARE(s.cloud.connect_button->text(), QStringLiteral("stop connect"));
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QCOMPARE(s.controller.state()->camera_type(), camera_type_single);
        QCOMPARE(sim.media_paths(), QStringList{"/0xAB12/subtype=2"});
        QTRY_COMPARE(s.connects, 1);
        QVERIFY(index_of(QStringLiteral("relay AB12 0")) >= 0);
        QVERIFY(index_of(QStringLiteral("relay AB12 0")) < index_of(QStringLiteral("relay AB12 1")));
        QTRY_VERIFY_WITH_TIMEOUT(broker->logged_subscriptions().contains(QStringLiteral("mqttCameraSky_AB12")), 10000);
        QVERIFY(broker->logged_subscriptions().contains(QStringLiteral("mqttCanSky_AB12")));
        QTRY_COMPARE_WITH_TIMEOUT(s.controller.state()->relay_link(), link_state::up, 10000);
        // The broker let the station in under the login from ip.ini, not the built-in one.
        QVERIFY2(broker->log_text().contains("u'" + relay_user.toUtf8() + "'"), broker->log_text().constData());
        QVERIFY(!recorded().join(QLatin1Char('\n')).contains(relay_password));

        // Commands go over the relay and move the simulated gimbal.
        const int before = accepted_frames(sim);
        s.controller.go_down();
        QTRY_VERIFY_WITH_TIMEOUT(accepted_frames(sim) > before, 10000);

        write_setting(ip_ini_path(), QStringLiteral("/UID"), QStringLiteral("AB13"));
        QSignalSpy relay(s.loop->steps, &gimbal_connections::connect_mqtt_sig);
        s.loop->steps->connect_mqtt(true);
        QCOMPARE(relay.size(), 2);
        QCOMPARE(relay.at(0).at(2).toString(), QStringLiteral("AB13"));
        QCOMPARE(relay.at(0).at(3).toBool(), false);
        QCOMPARE(relay.at(1).at(2).toString(), QStringLiteral("AB13"));
        QCOMPARE(relay.at(1).at(3).toBool(), true);
        QTRY_VERIFY_WITH_TIMEOUT(broker->logged_subscriptions().contains(QStringLiteral("mqttCameraSky_AB13")), 10000);
        s.loop->steps->connect_mqtt(false);
    }

    // A relay whose RTSP server has no stream for the camera: every pass fails, the status text grows
    // by one line per pass and is cleared once it has passed 100 characters.
    void cloud_status_text_is_cleared_past_100()
    {
        const QString address = QStringLiteral("127.0.1.32");
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, 6));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_cloud(broker_address, broker->port(), address, QStringLiteral("C10D"));
        connection_rig s(2);
        // Every status text the loop publishes for the cloud page, in order, starting from the empty page.
        QList<int> lengths{s.cloud.status_label->text().size()};
        QObject receiver; // dies before `lengths`, taking any queued delivery with it
        connect(s.loop.get(), &auto_connections::status_sig, &receiver, [&](int mode, const QString &text) {
            if (mode == 2)
                lengths << text.size();
        });
        s.press_connect();
        const int line = QStringLiteral("connect to rtsp server...\n").size();
        QTRY_VERIFY_WITH_TIMEOUT(lengths.size() >= 6, 40000);
        QCOMPARE(lengths.mid(0, 6), (QList<int>{0, line, 2 * line, 3 * line, 4 * line, line}));
        QVERIFY(4 * line > 100 && 3 * line <= 100);
        QVERIFY(!s.controller.state()->video_connected());
    }

    // A device id that is not hexadecimal is refused with a status line: no relay, no video attempt.
    void cloud_refuses_a_device_id_that_is_not_hex()
    {
        write_cloud(broker_address, broker->port(), QStringLiteral("127.0.1.33"), QStringLiteral("12G4"));
        connection_rig s(2);
        s.press_connect();
        QTRY_VERIFY_WITH_TIMEOUT(s.cloud.status_label->text().contains(QLatin1String("hexadecimal")), 10000);
        QVERIFY(recorded().filter(QStringLiteral("relay")).isEmpty());
        QVERIFY(!broker->logged_subscriptions().contains(QStringLiteral("mqttCameraSky_12G4")));
    }

    // Direct mode with photo upload over the relay: the relay comes up first, then the video.
    void direct_mode_with_upload_switches_the_relay_on_first()
    {
        const QString address = QStringLiteral("127.0.1.34");
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, 1));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_direct(address);
        write_cloud(broker_address, broker->port(), QStringLiteral("127.0.1.49"), QStringLiteral("C0DE"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("1"));
        connection_rig s;
        s.press_connect();
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QVERIFY(index_of(QStringLiteral("relay C0DE 1")) >= 0);
        QVERIFY(index_of(QStringLiteral("relay C0DE 1")) < index_of(QStringLiteral("connect success!")));
        QTRY_VERIFY_WITH_TIMEOUT(broker->logged_subscriptions().contains(QStringLiteral("mqttCameraSky_C0DE")), 10000);
        s.loop->steps->connect_mqtt(false);
    }

    // Without upload the direct mode never touches the relay: nothing at the broker.
    void direct_mode_without_upload_leaves_the_relay_alone()
    {
        const QString address = QStringLiteral("127.0.1.35");
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, 1));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_direct(address);
        write_cloud(broker_address, broker->port(), QStringLiteral("127.0.1.49"), QStringLiteral("0FF0"));
        connection_rig s;
        s.press_connect();
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QTest::qWait(500);
        QVERIFY(recorded().filter(QStringLiteral("relay")).isEmpty());
        QVERIFY(broker->logged_subscriptions().filter(QStringLiteral("0FF0")).isEmpty());
    }

    // "connect" twice stops the loop after its attempt (the waits end at once); a third press runs it again.
    void connect_pressed_twice_then_again()
    {
        write_direct(QStringLiteral("127.0.1.36")); // no camera there: every attempt fails
        connection_rig s;
        s.press_connect();
        QVERIFY(s.loop->isRunning());
        QCOMPARE(s.direct.connect_button->text(), QStringLiteral("stop connect"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.direct.status_label->text().isEmpty(), 20000);
        s.press_connect();
        QCOMPARE(int(s.loop->auto_connect_on), 0);
        QCOMPARE(s.direct.connect_button->text(), QStringLiteral("connect"));
        QVERIFY(recorded().contains(QStringLiteral("quitquitquitquitquit")));
        QTRY_VERIFY_WITH_TIMEOUT(s.loop->isFinished(), 15000);
        s.press_connect();
        QCOMPARE(int(s.loop->auto_connect_on), 1);
        QVERIFY(s.loop->isRunning());
        QCOMPARE(s.direct.connect_button->text(), QStringLiteral("stop connect"));
        // Stop and start again before the worker has ended: it keeps running.
        s.press_connect();
        s.press_connect();
        QTest::qWait(1000);
        QVERIFY(s.loop->isRunning());
        QCOMPARE(int(s.loop->auto_connect_on), 1);
    }

    // Video lost (the decode watchdog clears s.controller.state()->video_connected() and camera_type): the running loop
    // reconnects from the camera-type query once the camera answers again.
    void reconnects_after_the_video_is_lost()
    {
        const QString address = QStringLiteral("127.0.1.37");
        auto sim = std::make_unique<sim_process>();
        QString error = sim->start(sim_arguments(address, 1));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_direct(address);
        connection_rig s;
        s.press_connect();
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QTRY_COMPARE(s.connects, 1);

        sim->stop();
        s.controller.state()->set_camera_type(0);
        s.controller.state()->set_video_connected(false);
        QTRY_VERIFY_WITH_TIMEOUT(!s.direct.status_label->text().isEmpty(), 20000);
        QVERIFY(!s.controller.state()->video_connected());
        error = sim->start(sim_arguments(address, 1));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QTRY_COMPARE(s.connects, 2);
        QCOMPARE(s.controller.state()->camera_type(), 1);
    }

    // A camera slower than the old fixed one-second wait (two identity requests of 650 ms): the
    // query's own answer is awaited, so the camera is found on the first pass.
    void slow_camera_is_still_recognised()
    {
        const QString address = QStringLiteral("127.0.1.38");
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, 7, {QStringLiteral("--camera-delay"), QStringLiteral("650")}));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_direct(address);
        connection_rig s;
        s.press_connect();
        QTRY_VERIFY_WITH_TIMEOUT(s.controller.state()->video_connected(), 30000);
        QCOMPARE(s.controller.state()->camera_type(), camera_type_dual_jxrm);
        QVERIFY(!s.direct.status_label->text().contains(QLatin1String("get camera type")));
    }

    // Closing while the worker is blocked in an RTSP connect to a server that never answers: the
    // station goes within the decoder's time-out, no hang, no crash.
    void shutdown_during_a_blocking_connect()
    {
        const QString address = QStringLiteral("127.0.1.39");
        gimbal_state state;
        http_camera_server camera(&state);
        http_camera_options options;
        options.address = address;
        options.ports = {80};
        options.camera_type = camera_type_single;
        QVERIFY(camera.start(options));
        QTcpServer silent_rtsp; // accepts connections and never says a word
        QVERIFY(silent_rtsp.listen(QHostAddress(address), 554));
        write_direct(address);

        // The whole window, whose destructor ends the worker before the view area and the controller go.
        auto window = std::make_unique<tervane>();
        window->controller->state()->set_connection_mode(1);
        bool ever_connected = false;
        connect(window->controller->state(), &station_state::video_connected_changed, this,
                [&ever_connected](bool on) { ever_connected = ever_connected || on; });
        QTest::mouseClick(window->direct_page->connect_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(silent_rtsp.hasPendingConnections(), 30000);
        QElapsedTimer clock;
        clock.start();
        window.reset();
        const qint64 took = clock.elapsed();
        // The decoder gives up after its 1 s socket time-out; generous for a loaded machine.
        qInfo("window gone %lld ms after the close began", took);
        QVERIFY2(took < 8000, qPrintable(QString::number(took)));
        QVERIFY(!ever_connected);
    }
};

int main(int argc, char *argv[])
{
    low_ports::ensure(argc, argv, "127.0.1.21");
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    test_connection_manager test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_connection_manager.moc"
