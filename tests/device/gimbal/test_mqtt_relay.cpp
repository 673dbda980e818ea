#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include "gimbal/mqtt_client.h"
#include "local_tcp_peer.h"
#include "mosquitto_broker.h"
#include "resident_memory.h"

#include <QSignalSpy>
#include <QtTest>

#include <algorithm>

#include <memory>

// The relay against a real mosquitto on 127.0.0.30. The process has one relay client for its whole
// life, so the functions below run in order and build on each other: first the cases where no client
// may be created, then a client whose broker is not up yet, then the broker and its failures.

class gimbal_settings_test_access
{
public:
    static mqtt_client *relay(const gimbal_settings &g) { return g.relay_client; }
};

namespace {
const QString broker_address = QStringLiteral("127.0.0.30");
const QString device = QStringLiteral("7F3A");

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

const QByteArray go_back_frame = hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 00 00 00 00 00 00 2D 9E");

QMutex log_mutex;
QStringList log_lines;
QtMessageHandler previous_handler = nullptr;

void record_log(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&log_mutex);
        log_lines << text;
    }
    if (previous_handler)
        previous_handler(type, context, text);
}

QStringList take_log()
{
    QMutexLocker lock(&log_mutex);
    QStringList out = log_lines;
    log_lines.clear();
    return out;
}

bool logged(const QString &line)
{
    QMutexLocker lock(&log_mutex);
    return log_lines.contains(line);
}

bool logged_starting(const QString &start)
{
    QMutexLocker lock(&log_mutex);
    return std::any_of(log_lines.cbegin(), log_lines.cend(), [&start](const QString &l) { return l.startsWith(start); });
}

} // namespace

class test_mqtt_relay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        previous_handler = qInstallMessageHandler(record_log);
        QVERIFY(tcp_peer.is_listening());
        QVERIFY(broker.port() != 0);
        station = std::make_unique<gimbal_settings>(QStringLiteral("127.0.0.31"), tcp_peer.port_text());
        // The station owns the objects; the lists kept here keep them alive until it goes.
        connect(station.get(), &gimbal_settings::identifyRec_sig, this,
                [this](const QList<IdentifyObject *> &list) { object_lists.append(list); });
        QTRY_VERIFY_WITH_TIMEOUT(station->tcp_link->getIsConnected(), 5000);
        QTRY_VERIFY(tcp_peer.has_client());
    }

    // The functions share the process's one client and build on each other; run alone, a later one
    // would find no client.
    void init()
    {
        const QByteArray name = QTest::currentTestFunction();
        if (!mqtt_client::instance() && name != "no_client_without_host_and_port" && name != "broker_not_running")
            QSKIP("runs only after broker_not_running, which creates the relay client");
    }

    void cleanupTestCase()
    {
        station.reset();
        peer.reset();
        qInstallMessageHandler(previous_handler);
    }

    // Without a usable host and port no client is made, and cloud-type frames keep using TCP.
    void no_client_without_host_and_port_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("empty host") << QString() << broker.port_text();
        QTest::newRow("port 0") << broker_address << QStringLiteral("0");
        QTest::newRow("port beyond 16 bits") << broker_address << QStringLiteral("70000");
        QTest::newRow("port not a number") << broker_address << QStringLiteral("mqtt");
    }

    void no_client_without_host_and_port()
    {
        QFETCH(QString, host);
        QFETCH(QString, port);
        station->setConType(2);
        station->setMqtt(host, port, device, true);
        QVERIFY(mqtt_client::instance() == nullptr);
        QVERIFY(gimbal_settings_test_access::relay(*station) == nullptr);
        tcp_peer.take_received();
        station->oneKeyGoBack();
        QTRY_COMPARE(tcp_peer.peek_received(), go_back_frame);
    }

    // The broker is not up: the attempt fails, is reported through disconnected() and is not retried.
    void broker_not_running()
    {
        take_log();
        station->setMqtt(broker_address, broker.port_text(), device, true);
        mqtt_client *client = mqtt_client::instance();
        QVERIFY(client != nullptr);
        QCOMPARE(client->hostname(), broker_address);
        QCOMPARE(client->port(), broker.port());
        QCOMPARE(client->username(), QStringLiteral("admin"));
        QVERIFY(logged(QStringLiteral("set mqtt true %1  %2").arg(broker_address).arg(broker.port())));
        QVERIFY(logged(QStringLiteral("connect to host,error code 0")));

        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
        QCOMPARE(client->error(), mqtt_client::TransportInvalid);
        QTRY_VERIFY(logged(QStringLiteral("mqtt disconnected!!")));

        // The next switch-on makes a new attempt and logs the previous failure.
        take_log();
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QVERIFY(logged(QStringLiteral("connect to host,error code 256")));
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
    }

    // After connecting, the three topics are subscribed in order, at QoS 0.
    void subscribes_three_topics()
    {
        QVERIFY(broker.start());
        take_log();
        station->setMqtt(broker_address, broker.port_text(), device, true);
        mqtt_client *client = mqtt_client::instance();
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        QCOMPARE(client->error(), mqtt_client::NoError);
        QVERIFY(logged(QStringLiteral("mqtt connected!!")));
        const QStringList expected{QStringLiteral("mqttCameraSky_") + device, QStringLiteral("mqttCanSky_") + device,
                                   QStringLiteral("5gtest")};
        QTRY_COMPARE(broker.logged_subscriptions(), expected);
        QVERIFY(fresh_peer());
    }

    void frame_routing_data()
    {
        QTest::addColumn<bool>("relay");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("over_mqtt");
        QTest::newRow("relay on, cloud type") << true << 2 << true;
        QTest::newRow("relay on, direct type") << true << 1 << false;
        QTest::newRow("relay on, type not set") << true << 0 << false;
        QTest::newRow("relay off, cloud type") << false << 2 << false;
    }

    // Frames go out whole on "mqttAction_<id>" only when relaying and in the cloud type; otherwise
    // over TCP. Each row also checks that the other path stayed silent.
    void frame_routing()
    {
        QFETCH(bool, relay);
        QFETCH(int, type);
        QFETCH(bool, over_mqtt);
        station->setMqtt(broker_address, broker.port_text(), device, relay);
        if (relay)
            QTRY_COMPARE(mqtt_client::instance()->state(), mqtt_client::Connected);
        station->setConType(type);
        peer->clear();
        tcp_peer.take_received();

        station->gimbalControl(-8000, 0);
        const QByteArray frame = hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 04 C0 E0 00 00 00 00 CB 88");
        const QString topic = QStringLiteral("mqttAction_") + device;
        if (over_mqtt)
            QTRY_COMPARE(peer->received_on(topic), QList<QByteArray>{frame});
        else
            QTRY_COMPARE(tcp_peer.peek_received(), frame);
        QTest::qWait(300);
        QCOMPARE(peer->received_on(topic).size(), over_mqtt ? 1 : 0);
        QCOMPARE(tcp_peer.peek_received().size(), over_mqtt ? 0 : frame.size());
    }

    // What the airborne terminal publishes reaches the signals; topics of other devices do not.
    void telemetry_over_the_broker()
    {
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(mqtt_client::instance()->state(), mqtt_client::Connected);
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        const int lists_before = object_lists.size();

        QVERIFY(peer->publish(QStringLiteral("mqttCameraSky_") + device, hex("06")));
        QTRY_COMPARE(station->gimbal_camera_type, 6);

        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_0000"), hex("10 10 27 00 00")));
        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_") + device, hex("0F 80 96 98 00 00 E1 F5 05")));
        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_") + device, hex("10 10 27 00 00")));
        QTRY_COMPARE(gps.count(), 2);
        QCOMPARE(gps.at(0), (QList<QVariant>{1.0, 10.0, 0.0}));
        QCOMPARE(gps.at(1), (QList<QVariant>{1.0, 10.0, 100.0}));

        QVERIFY(peer->publish(QStringLiteral("5gtest"), QByteArray("(10,20,110,220,person)(1,2,3,4,car)")));
        QTRY_COMPARE(object_lists.size(), lists_before + 1);
        const QList<IdentifyObject *> list = object_lists.last();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->label, QStringLiteral("person"));
        QCOMPARE(list.at(1)->right, 3);
    }

    // Payloads over 1 MiB are dropped without a copy, one huge or a flood of large ones, and what
    // follows still arrives. A byte-a-second sender has no counterpart here: the broker forwards
    // only whole packets.
    void oversized_payloads_dropped_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("size");
        QTest::newRow("huge") << 1 << 16 * 1024 * 1024;
        QTest::newRow("flood") << 40 << 2 * 1024 * 1024;
    }

    void oversized_payloads_dropped()
    {
        QFETCH(int, count);
        QFETCH(int, size);
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(mqtt_client::instance()->state(), mqtt_client::Connected);
        const int lists_before = object_lists.size();
        take_log();
        QByteArray objects;
        while (objects.size() < size)
            objects += "(10,20,110,220,person)";

        resident_memory memory;
        const qint64 before = resident_memory::now_bytes();
        int dropped = 0;
        for (int i = 0; i < count; ++i) {
            // One at a time: the sending side here must not hold the whole flood.
            QVERIFY(peer->publish(QStringLiteral("5gtest"), objects));
            QTRY_VERIFY_WITH_TIMEOUT(logged_starting(QStringLiteral("mqtt: message of ")), 30000);
            dropped += take_log().filter(QStringLiteral("over 1024 KiB: dropped")).size();
        }
        const qint64 peak = memory.peak();
        qInfo("%s: %d dropped; resident %lld MB before, peak %lld MB", QTest::currentDataTag(), dropped, before >> 20,
              peak >> 20);
        QCOMPARE(dropped, count);
        QVERIFY2(peak - before < 100 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20)));

        QVERIFY(peer->publish(QStringLiteral("5gtest"), QByteArray("(1,2,3,4,car)")));
        QTRY_COMPARE(object_lists.size(), lists_before + 1);
        QCOMPARE(object_lists.last().size(), 1);
    }

    // A second station object shares the one client and its connection to the same broker.
    void second_object_reuses_the_client()
    {
        mqtt_client *client = mqtt_client::instance();
        gimbal_settings second{QString(), QString()};
        second.setConType(2);
        second.setMqtt(broker_address, broker.port_text(), QStringLiteral("B2"), true);
        QCOMPARE(gimbal_settings_test_access::relay(second), client);
        QCOMPARE(mqtt_client::instance(), client);
        QCOMPARE(client->hostname(), broker_address);
        QCOMPARE(client->port(), broker.port());
        QCOMPARE(client->state(), mqtt_client::Connected);

        peer->clear();
        second.oneKeyGoBack();
        QTRY_COMPARE(peer->received_on(QStringLiteral("mqttAction_B2")), QList<QByteArray>{go_back_frame});

        // Already connected when it joined, so its own topics were subscribed on the spot.
        QTRY_VERIFY(broker.logged_subscriptions().contains(QStringLiteral("mqttCanSky_B2")));
        QSignalSpy second_gps(&second, &gimbal_settings::gpsRec_sig);
        QSignalSpy first_gps(station.get(), &gimbal_settings::gpsRec_sig);
        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_B2"), hex("10 10 27 00 00")));
        QTRY_COMPARE(second_gps.count(), 1);
        QCOMPARE(second_gps.at(0).at(2).toDouble(), 100.0);
        QTest::qWait(200);
        QCOMPARE(first_gps.count(), 0);
    }

    // The connection manager switches off with the new id, then on: the relay reconnects and the
    // new id's topics replace the old ones.
    void changed_device_id()
    {
        const QString new_id = QStringLiteral("9C01");
        mqtt_client *client = mqtt_client::instance();
        take_log();
        station->setMqtt(broker_address, broker.port_text(), new_id, false);
        QCOMPARE(client->state(), mqtt_client::Disconnected);
        QVERIFY(logged(QStringLiteral("disconnect to host")));
        QTRY_VERIFY(broker.logged_unsubscriptions().contains(QStringLiteral("mqttCameraSky_") + new_id));

        station->setMqtt(broker_address, broker.port_text(), new_id, true);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        QTRY_VERIFY(broker.logged_subscriptions().mid(broker.logged_subscriptions().size() - 3)
                    == (QStringList{QStringLiteral("mqttCameraSky_") + new_id, QStringLiteral("mqttCanSky_") + new_id,
                                    QStringLiteral("5gtest")}));

        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_") + device, hex("10 20 4E 00 00")));
        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_") + new_id, hex("10 10 27 00 00")));
        QTRY_COMPARE(gps.count(), 1);
        QCOMPARE(gps.at(0).at(2).toDouble(), 100.0);

        station->setConType(2);
        peer->clear();
        station->oneKeyGoBack();
        QTRY_COMPARE(peer->received_on(QStringLiteral("mqttAction_") + new_id), QList<QByteArray>{go_back_frame});
        QVERIFY(peer->received_on(QStringLiteral("mqttAction_") + device).isEmpty());

        // Switched straight to another id while connected: its topics are subscribed at once.
        station->setMqtt(broker_address, broker.port_text(), QStringLiteral("77"), true);
        QTRY_VERIFY(broker.logged_subscriptions().contains(QStringLiteral("mqttCameraSky_77")));
        QVERIFY(peer->publish(QStringLiteral("mqttCameraSky_77"), hex("03")));
        QTRY_COMPARE(station->gimbal_camera_type, 3);
        station->setMqtt(broker_address, broker.port_text(), device, true);
    }

    // A stopped broker shows at once as "mqtt disconnected!!". The client dials it again every 2 s by
    // itself (the station enables the relay only while its video is down, so a relay lost while
    // the video runs would otherwise stay lost), through failed attempts while the broker is still
    // down, and comes back with its subscriptions.
    void broker_stopped_and_restarted()
    {
        mqtt_client *client = mqtt_client::instance();
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        QSignalSpy down(client, &mqtt_client::disconnected);
        take_log();
        broker.stop();
        QTRY_COMPARE_WITH_TIMEOUT(down.count(), 1, 10000);
        QCOMPARE(client->error(), mqtt_client::TransportInvalid);
        QVERIFY(logged(QStringLiteral("mqtt disconnected!!")));

        // Down for longer than one interval: an attempt is made and fails first (the client goes
        // through connecting back to disconnected).
        QTRY_VERIFY_WITH_TIMEOUT(down.count() >= 2, 20000);
        QVERIFY(logged_starting(QStringLiteral("mqtt: dialling the relay again at ") + broker_address));
        QVERIFY(client->state() != mqtt_client::Connected);
        take_log();
        QVERIFY(broker.start());
        QTRY_COMPARE_WITH_TIMEOUT(client->state(), mqtt_client::Connected, 15000);
        QVERIFY(logged(QStringLiteral("mqtt connected!!")));

        QVERIFY(fresh_peer());
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        QTRY_VERIFY(broker.logged_subscriptions().contains(QStringLiteral("mqttCanSky_") + device));
        QVERIFY(peer->publish(QStringLiteral("mqttCanSky_") + device, hex("0F 80 96 98 00 00 E1 F5 05")));
        QTRY_COMPARE(gps.count(), 1);
        peer->clear();
        station->setConType(2);
        station->oneKeyGoBack();
        QTRY_COMPARE(peer->received_on(QStringLiteral("mqttAction_") + device), QList<QByteArray>{go_back_frame});
    }

    // A broker that stops answering without closing the connection is found by keep-alive.
    void silent_broker_found_by_keep_alive()
    {
        mqtt_client *client = mqtt_client::instance();
        client->setKeepAlive(5);
        station->setMqtt(broker_address, broker.port_text(), device, false);
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        QSignalSpy down(client, &mqtt_client::disconnected);
        QElapsedTimer clock;
        clock.start();
        broker.pause();
        QTRY_COMPARE_WITH_TIMEOUT(down.count(), 1, 30000);
        const qint64 ms = clock.elapsed();
        qDebug("keep-alive found the silent broker after %lld ms", ms);
        // A ping after 5 s of silence, given up 5 s later: about 10 s (9.8 s measured). The default
        // keep-alive of 10 s would take about 20 s.
        QVERIFY2(ms <= 15000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        QCOMPARE(client->error(), mqtt_client::TransportInvalid);

        // Switching off while an attempt hangs on the frozen broker ends the attempt at once.
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QCOMPARE(client->state(), mqtt_client::Connecting);
        station->setMqtt(broker_address, broker.port_text(), device, false);
        QCOMPARE(client->state(), mqtt_client::Disconnected);

        broker.resume();
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        client->setKeepAlive(10);
    }

    // A receiver may switch the relay off from inside a delivery (here, on the first position), and
    // on again later; the client is not re-entered while libmosquitto is working.
    void switching_off_from_a_slot()
    {
        mqtt_client *client = mqtt_client::instance();
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        QTRY_VERIFY(broker.logged_subscriptions().size() >= 3);
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        const QMetaObject::Connection once = connect(station.get(), &gimbal_settings::gpsRec_sig, this, [this] {
            station->setMqtt(broker_address, broker.port_text(), device, false);
        });
        for (int i = 0; i < 5; ++i)
            QVERIFY(peer->publish(QStringLiteral("mqttCanSky_") + device, hex("10 10 27 00 00")));
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
        disconnect(once);
        QTest::qWait(300);
        QCOMPARE(gps.count(), 1);
        QCOMPARE(client->error(), mqtt_client::NoError);

        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
    }

    // Credentials the broker refuses come back as the broker's reason in the next log line.
    void refused_credentials()
    {
        mqtt_client *client = mqtt_client::instance();
        QVERIFY(broker.set_password(QStringLiteral("admin"), QStringLiteral("not-the-one")));
        QVERIFY(broker.start());
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);

        station->setMqtt(broker_address, broker.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
        QVERIFY2(client->error() == mqtt_client::NotAuthorized || client->error() == mqtt_client::BadUsernameOrPassword,
                 qPrintable(QString::number(client->error())));
        const int refusal = int(client->error());
        take_log();
        station->setMqtt(broker_address, broker.port_text(), device, true);
        QVERIFY(logged(QStringLiteral("connect to host,error code %1").arg(refusal)));
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
        broker.stop();
    }

private:
    // A test-side client that sees everything published on the broker.
    bool fresh_peer()
    {
        peer = std::make_unique<mqtt_test_peer>();
        return peer->connect_to(broker_address, broker.port()) && peer->subscribe(QStringLiteral("#"));
    }

    mosquitto_broker broker{broker_address};
    local_tcp_peer tcp_peer{QStringLiteral("127.0.0.31")};
    std::unique_ptr<mqtt_test_peer> peer;
    std::unique_ptr<gimbal_settings> station;
    QList<QList<IdentifyObject *>> object_lists;
};

QTEST_GUILESS_MAIN(test_mqtt_relay)
#include "test_mqtt_relay.moc"
