#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include "gimbal/mqtt_client.h"
#include "gimbal_command_server.h"
#include "gimbal_motion.h"
#include "gimbal_state.h"
#include "mosquitto_broker.h"
#include "relay_terminal.h"

#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>

#include <functional>
#include <memory>

// The station against the simulated gimbal: commands over TCP to the command port (127.0.0.32:2000)
// and over the relay through a real mosquitto (127.0.0.33), telemetry back the same ways.

namespace {
const QString gimbal_address = QStringLiteral("127.0.0.32");
const QString k2q_address = QStringLiteral("127.0.0.34");
const QString broker_address = QStringLiteral("127.0.0.33");
const QString program_address = QStringLiteral("127.0.0.35");
const QString device = QStringLiteral("E2E1");
constexpr quint16 gimbal_port = 2000;

} // namespace

class test_gimbal_end_to_end : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(broker.start());
        QVERIFY2(server.listen(QHostAddress(gimbal_address), gimbal_port), qPrintable(server.errorString()));
        relay_terminal_options options;
        options.broker_host = broker_address;
        options.broker_port = broker.port();
        options.device_id = device;
        options.camera_type = 1;
        options.publish_interval_ms = 250;
        options.objects_text = QStringLiteral("(10,20,110,220,person)(1,2,3,4,car)");
        relay = std::make_unique<relay_terminal>(&state, options);
        QVERIFY(relay->start());
        QTRY_VERIFY(relay->is_connected());

        station = std::make_unique<gimbal_settings>(gimbal_address, QString::number(gimbal_port));
        // The station owns the objects; the lists kept here keep them alive until it goes.
        connect(station.get(), &gimbal_settings::identifyRec_sig, this,
                [this](const QList<IdentifyObject *> &list) { object_lists.append(list); });
        QTRY_VERIFY_WITH_TIMEOUT(station->tcp_link->getIsConnected(), 5000);
        QTRY_COMPARE(server.client_count(), 1);
    }

    void cleanupTestCase()
    {
        station.reset();
        relay.reset();
    }

    // Every command the station can send is accepted whole, with its CRC, by the gimbal.
    void every_command_is_accepted()
    {
        const QList<std::function<void(gimbal_settings &)>> commands{
            [](gimbal_settings &g) { g.fixPointZoom(-100, 250, 0x1F); },
            [](gimbal_settings &g) { g.followPlaneHead(); },
            [](gimbal_settings &g) { g.imageEffectSelect(1); },
            [](gimbal_settings &g) { g.oneKeyGoBack(); },
            [](gimbal_settings &g) { g.gimbalControl(-8000, 0); },
            [](gimbal_settings &g) { g.startTrack(QPoint(1000, 2000), 40, 30, 0x0F); },
            [](gimbal_settings &g) { g.oneKeyTrack(0x1F); },
            [](gimbal_settings &g) { g.stopTrack(0x1F); },
            [](gimbal_settings &g) { g.oneKeyGoDown(); },
            [](gimbal_settings &g) { g.cameraModeSet(1, -1); },
            [](gimbal_settings &g) { g.videoModeSet(2); },
            [](gimbal_settings &g) { g.cameraZoomSet(4, 0x0F); },
            [](gimbal_settings &g) { g.cameraFocusSet(3); },
            [](gimbal_settings &g) { g.fixPointFocus(QPoint(4096, 4096)); },
            [](gimbal_settings &g) { g.softwareTrack(0, 0, false); },
            [](gimbal_settings &g) { g.adjustableSet(axis_x, QByteArray(6, 10)); },
            [](gimbal_settings &g) { g.adjustableSet(axis_y, QByteArray()); },
            [](gimbal_settings &g) { g.limitSet(QByteArray::fromHex("EC1E9C78")); },
            [](gimbal_settings &g) { g.oneKeyCalculate(); },
            [](gimbal_settings &g) { g.identifyTrack(200, 100, 300, 250, false); },
        };
        const gimbal_snapshot before = state.snapshot();
        for (const auto &command : commands)
            command(*station);
        QTRY_COMPARE(state.snapshot().frames_accepted, before.frames_accepted + commands.size());
        const gimbal_snapshot after = state.snapshot();
        QCOMPARE(after.bad_crc_frames, before.bad_crc_frames);
        QCOMPARE(after.unknown_frames, before.unknown_frames);
        QCOMPARE(after.calibrations, before.calibrations + 1);
        QCOMPARE(after.limits, QByteArray::fromHex("EC1E9C78"));
        station->oneKeyGoBack();
        QTRY_COMPARE(state.snapshot().last_command, 0x03);
    }

    // Steering as the controller does it: a rate command every 50 ms moves the gimbal; when the
    // commands stop, so does the gimbal. The angle is checked against the time the gimbal was actually
    // steered, from the arrival stamps of the rate commands it applied: each command holds for
    // 200 ms or until the next one, so a late timer or a slow machine changes the angle, not the result.
    void steering_over_tcp()
    {
        QTRY_COMPARE(state.snapshot().pan_deg, 0.0);
        QTRY_COMPARE(state.snapshot().tilt_deg, 0.0);
        QList<qint64> arrivals; // sim clock, ms
        const QMetaObject::Connection stamps =
            connect(&server, &gimbal_command_server::frame_applied, this, [this, &arrivals](const QByteArray &frame) {
                // Applied on this thread just before the signal: the state holds this frame's stamp.
                const gimbal_snapshot s = state.snapshot();
                if (frame.size() > 15 && quint8(frame.at(15)) == 0x04 && s.last_command == 0x04)
                    arrivals << s.rate_command_ms;
            });
        int sent = 0;
        QTimer steer;
        connect(&steer, &QTimer::timeout, this, [this, &sent] {
            station->gimbalControl(8000, -4000);
            ++sent;
        });
        steer.start(50);
        QTest::qWait(600);
        steer.stop();
        QTRY_COMPARE_WITH_TIMEOUT(arrivals.size(), sent, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(state.snapshot().pan_rate, 0.0, 10000);
        disconnect(stamps);
        QVERIFY(sent >= 2);

        qint64 steered_ms = sim_rate_hold_ms;
        for (int i = 1; i < arrivals.size(); ++i)
            steered_ms += qMin(arrivals.at(i) - arrivals.at(i - 1), sim_rate_hold_ms);
        // 8000 and -4000 of 10000 at full rate.
        const double expected_pan = 0.8 * sim_max_rate_deg_s * steered_ms / 1000.0;
        const double expected_tilt = qMax(-90.0, -0.4 * sim_max_rate_deg_s * steered_ms / 1000.0);
        qInfo("%d rate commands over %lld ms of steering: pan %.2f, tilt %.2f", int(sent), steered_ms,
              expected_pan, expected_tilt);
        const gimbal_snapshot stopped = state.snapshot();
        const QByteArray why = QStringLiteral("steered %1 ms, expected pan %2 tilt %3; %4")
                                   .arg(steered_ms)
                                   .arg(expected_pan)
                                   .arg(expected_tilt)
                                   .arg(state.describe())
                                   .toUtf8();
        QVERIFY2(qAbs(stopped.pan_deg - expected_pan) < 0.01, why.constData());
        QVERIFY2(qAbs(stopped.tilt_deg - expected_tilt) < 0.01, why.constData());
        QVERIFY2(stopped.pan_deg > 0.0 && stopped.tilt_deg < 0.0, why.constData());
        QTest::qWait(300);
        QCOMPARE(state.snapshot().pan_deg, stopped.pan_deg);
    }

    void damaged_frames_are_counted_and_dropped()
    {
        // videoModeSet(1) carrying the CRC of videoModeSet(2)
        const QByteArray damaged = QByteArray::fromHex("EB900A00000000000000000040880F110100000000001E7D");
        QTcpSocket raw;
        raw.connectToHost(gimbal_address, gimbal_port);
        QVERIFY(raw.waitForConnected(3000));
        const gimbal_snapshot before = state.snapshot();
        raw.write(damaged);
        QTRY_COMPARE(state.snapshot().bad_crc_frames, before.bad_crc_frames + 1);
        QCOMPARE(state.snapshot().recording, before.recording);
        QCOMPARE(state.snapshot().frames_accepted, before.frames_accepted);
        station->videoModeSet(1);
        QTRY_VERIFY(state.snapshot().recording);
        station->videoModeSet(2);
        QTRY_VERIFY(!state.snapshot().recording);
    }

    // While tracking, the gimbal reports its box several times a second; the station turns each report
    // into trackRec_sig with the box the gimbal holds.
    void tracking_box_reported()
    {
        QSignalSpy tracks(station.get(), &gimbal_settings::trackRec_sig);
        station->startTrack(QPoint(4096, 4096), 51, 51, 0x0F);
        QTRY_VERIFY_WITH_TIMEOUT(tracks.count() >= 3, 2000);
        const QRect reported = tracks.last().at(0).toRect();
        QCOMPARE(reported.size(), QSize(816, 816));
        QVERIFY(qAbs(reported.center().x() - 4096) <= 2 && qAbs(reported.center().y() - 4096) <= 2);
        QCOMPARE(station->gimbal_camera_type, 0);

        station->stopTrack(0x0F);
        QTRY_VERIFY(!state.snapshot().tracking);
        QTest::qWait(300); // a report may have been on its way
        const int after_stop = tracks.count();
        QTest::qWait(600);
        QCOMPARE(tracks.count(), after_stop);
    }

    // A K2Q gimbal announces itself to every station that connects.
    void k2q_announces_itself()
    {
        gimbal_state k2q_state;
        gimbal_command_server k2q(&k2q_state, gimbal_command_server::k2q_camera_type);
        QVERIFY2(k2q.listen(QHostAddress(k2q_address), gimbal_port), qPrintable(k2q.errorString()));
        gimbal_settings second(k2q_address, QString::number(gimbal_port));
        QTRY_VERIFY_WITH_TIMEOUT(second.gimbal_camera_type == 4, 6000);
    }

    // Over the relay: commands reach the gimbal through the broker, not over TCP, and the terminal's
    // camera type, position and recognised objects reach the station's signals.
    void commands_and_telemetry_over_the_relay()
    {
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        station->setConType(2);
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(mqtt_client::instance()->state(), mqtt_client::Connected);

        QSignalSpy relayed(relay.get(), &relay_terminal::frame_applied);
        QSignalSpy over_tcp(&server, &gimbal_command_server::frame_applied);
        station->oneKeyGoDown();
        QTRY_COMPARE(state.snapshot().tilt_deg, -90.0);
        QTRY_COMPARE(relayed.count(), 1);

        int sent = 0;
        QTimer steer;
        connect(&steer, &QTimer::timeout, this, [this, &sent] {
            station->gimbalControl(-10000, 0);
            ++sent;
        });
        const double pan_before = state.snapshot().pan_deg;
        steer.start(50);
        QTest::qWait(500);
        steer.stop();
        QTRY_COMPARE_WITH_TIMEOUT(relayed.count(), 1 + sent, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(state.snapshot().pan_rate, 0.0, 10000);
        // However the broker bunched the commands, the last one alone holds for 200 ms at full rate.
        QVERIFY2(state.snapshot().pan_deg < pan_before - 0.9 * sim_max_rate_deg_s * sim_rate_hold_ms / 1000.0,
                 qPrintable(state.describe()));
        QCOMPARE(over_tcp.count(), 0);

        QTRY_VERIFY(gps.count() >= 2);
        const QList<QVariant> fix = gps.last();
        QVERIFY(fix.at(0).toDouble() >= 30.0 && fix.at(0).toDouble() <= 30.001);
        QVERIFY(fix.at(1).toDouble() >= 120.0 && fix.at(1).toDouble() <= 120.001);
        QVERIFY(fix.at(2).toDouble() >= 100.0 && fix.at(2).toDouble() <= 120.0);
        QTRY_COMPARE(station->gimbal_camera_type, 1);

        QTRY_VERIFY(!object_lists.isEmpty());
        const QList<IdentifyObject *> list = object_lists.first();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->label, QStringLiteral("person"));
        QCOMPARE(list.at(0)->right, 110);
        QCOMPARE(list.at(1)->label, QStringLiteral("car"));

        station->setMqtt(broker_address, broker.port_text(), device, false);
        station->setConType(1);
    }

    // The terminal in the air comes back by itself after a broker restart, subscribed again.
    void terminal_reconnects_after_broker_restart()
    {
        broker.stop();
        QTRY_VERIFY(!relay->is_connected());
        QVERIFY(broker.start());
        QTRY_VERIFY_WITH_TIMEOUT(relay->is_connected(), 10000);
        QTRY_VERIFY(broker.logged_subscriptions().count(QStringLiteral("mqttAction_") + device) >= 2);

        mqtt_test_peer peer;
        QVERIFY(peer.connect_to(broker_address, broker.port()));
        const gimbal_snapshot before = state.snapshot();
        QVERIFY(peer.publish(QStringLiteral("mqttAction_") + device,
                             QByteArray::fromHex("EB900A00000000000000000040880FF0000000000000EE91")));
        QTRY_COMPARE(state.snapshot().calibrations, before.calibrations + 1);
        // Not a frame at all: counted with the damaged ones.
        QVERIFY(peer.publish(QStringLiteral("mqttAction_") + device, QByteArray("hello")));
        QTRY_COMPARE(state.snapshot().bad_crc_frames, before.bad_crc_frames + 1);
    }

    // The simulator program itself: a command over TCP, then its state asked on standard input.
    void simulator_program_reports_state()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress(program_address), 0));
        const QString rtsp_port = QString::number(probe.serverPort());
        probe.close();
        QProcess sim;
        sim.setProcessChannelMode(QProcess::SeparateChannels);
        // Under the sanitizers, Qt's platform plugin leaves a few blocks behind at exit; this test is
        // about the program's behaviour, the sanitizer build of the library tests covers ours.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        sim.setProcessEnvironment(env);
        sim.start(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"),
                  {QStringLiteral("--address"), program_address, QStringLiteral("--rtsp-port"), rtsp_port,
                   QStringLiteral("--camera-http-port"), QStringLiteral("0")});
        QVERIFY(sim.waitForStarted(5000));
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += sim.readAllStandardOutput()).contains("gimbal ready")
                                     || sim.state() != QProcess::Running,
                                 10000);
        QVERIFY2(out.contains("gimbal ready"), sim.readAllStandardError().constData());

        gimbal_settings third(program_address, QString::number(gimbal_port));
        QTRY_VERIFY_WITH_TIMEOUT(third.tcp_link->getIsConnected(), 5000);
        third.videoModeSet(1);
        third.imageEffectSelect(2);
        QByteArray line;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                sim.write("state\n");
                sim.waitForReadyRead(200);
                line = sim.readAllStandardOutput();
                return line.contains("recording=1") && line.contains("effect=2");
            }(),
            5000);
        QVERIFY2(line.startsWith("state pan="), line.constData());
        sim.write("quit\n");
        QVERIFY(sim.waitForFinished(5000));
        QCOMPARE(sim.exitCode(), 0);
    }

private:
    mosquitto_broker broker{broker_address};
    gimbal_state state;
    gimbal_motion motion{&state};
    gimbal_command_server server{&state, 1};
    std::unique_ptr<relay_terminal> relay;
    std::unique_ptr<gimbal_settings> station;
    QList<QList<IdentifyObject *>> object_lists;
};

QTEST_GUILESS_MAIN(test_gimbal_end_to_end)
#include "test_gimbal_end_to_end.moc"
