/*
 * Drives the station's one MQTT relay client against three real mosquitto brokers on loopback:
 * moving between two plain brokers, then a TLS broker with a login set by the operator, a client
 * certificate, and certificates that must be refused. The test functions share one gimbal_settings
 * station and the process-wide mqtt_client::instance(), so they run in order.
 * secured_relay_with_own_login sets tls_ready, and the two later TLS cases skip without it. A Qt
 * message handler collects every log line so the cases can check what the relay reported and that
 * the password never appears. test_ca makes a throwaway certificate authority with the openssl
 * command line in a temporary directory.
 */
#include <varnak/gimbal_settings.h>

#include "gimbal/mqtt_client.h"
#include "mosquitto_broker.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The relay moved to another broker, and the relay secured with TLS and a login of the operator's
// choosing, against real mosquitto brokers on this test's loopback addresses. The process has one
// relay client, so the functions run in order and build on each other.

namespace {
// Each broker listens on its own loopback address, so client->hostname() alone shows which broker
// the relay points at.
const QString address_a = QStringLiteral("127.0.2.10");
const QString address_b = QStringLiteral("127.0.2.11");
const QString address_tls = QStringLiteral("127.0.2.12");
const QString device = QStringLiteral("5E11");
// The operator's login for the TLS broker; the password text is also searched for in the captured
// log to prove it is never printed.
const QString relay_user = QStringLiteral("station7");
const QString relay_password = QStringLiteral("Rel4y-pw");

// Spaces are removed before decoding, so "10 10 27 00 00" gives the five bytes 0x10 0x10 0x27 0x00
// 0x00.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The exact bytes oneKeyGoBack is expected to publish on mqttAction_<id>, compared whole.
const QByteArray go_back_frame = hex("EB 90 0A 00 00 00 00 00 00 00 00 00 40 88 0F 03 00 00 00 00 00 00 2D 9E");

QMutex log_mutex;
QStringList log_lines;
QtMessageHandler previous_handler = nullptr;

// Qt may call the handler from any thread that logs, hence the mutex; the lock is released before
// chaining, so the previous handler still prints without holding it.
void record_log(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    {
        QMutexLocker lock(&log_mutex);
        log_lines << text;
    }
    if (previous_handler)
        previous_handler(type, context, text);
}

// Returns and clears the captured lines, so each check sees only what was logged since the last
// call.
QStringList take_log()
{
    QMutexLocker lock(&log_mutex);
    QStringList out = log_lines;
    log_lines.clear();
    return out;
}

// Merged channels put openssl's stderr in the warning; a process that fails to start, runs past 30
// s or exits non-zero counts as failure.
bool openssl(const QStringList &arguments)
{
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("openssl"), arguments);
    if (!run.waitForFinished(30000) || run.exitCode() != 0) {
        qWarning() << "openssl" << arguments << run.readAll();
        return false;
    }
    return true;
}

// A certificate authority of the test's own, and certificates it signs.
struct test_ca
{
    // The temporary directory and every file in it are removed when the test_ca is destroyed.
    QTemporaryDir dir;
    QString name;

    explicit test_ca(QString ca_name)
        : name(std::move(ca_name))
    {
    }

    // Every file carries the CA's name as prefix: ca.file("ca.crt") gives
    // "<dir>/relay-test-ca-ca.crt".
    QString file(const QString &what) const { return dir.filePath(name + "-" + what); }

    bool make()
    {
        // Self-signed P-256 CA with an unencrypted key, valid two days, whose subject is the CA's
        // name.
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", file("ca.key"), "-out", file("ca.crt"), "-days", "2", "-subj", "/CN=" + name});
    }

    // Signs `who` (.crt and .key) with the given subjectAltName / extended key usage.
    bool sign(const QString &who, const QString &extension)
    {
        // x509 -req reads extensions only from a file, so the extension line is written to
        // "<who>.ext" first.
        QFile ext(file(who + ".ext"));
        if (!ext.open(QIODevice::WriteOnly))
            return false;
        ext.write(extension.toUtf8() + "\n");
        ext.close();
        // Key and request first, then the CA signs the request; && stops at the first openssl
        // failure, and -CAcreateserial makes the serial file on the first signing.
        return openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        file(who + ".key"), "-out", file(who + ".csr"), "-subj", "/CN=" + who})
            && openssl({"x509", "-req", "-in", file(who + ".csr"), "-CA", file("ca.crt"), "-CAkey", file("ca.key"),
                        "-CAcreateserial", "-out", file(who + ".crt"), "-days", "2", "-extfile", ext.fileName()});
    }
};
} // namespace

// Reads a station's relay_client pointer, so the cases can check that every station uses the
// process's one client.
class gimbal_settings_test_access
{
public:
    static mqtt_client *relay(const gimbal_settings &g) { return g.relay_client; }
};

class test_relay_brokers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The log capture goes in first, so nothing the station or brokers log is missed.
        previous_handler = qInstallMessageHandler(record_log);
        QVERIFY(broker_a.start());
        QVERIFY(broker_b.start());
        station = std::make_unique<gimbal_settings>(QString(), QString());
        // Type 2 is the one under which frames go over the relay, so oneKeyGoBack reaches the
        // brokers.
        station->setConType(2);
    }

    void cleanupTestCase()
    {
        // The station goes first, while the brokers (members) and the log handler are still in
        // place for its teardown.
        station.reset();
        qInstallMessageHandler(previous_handler);
    }

    // The operator points the relay at another broker: commands and telemetry go there, with or
    // without switching the relay off in between.
    void moves_to_another_broker()
    {
        mqtt_test_peer peer_a;
        mqtt_test_peer peer_b;
        // Subscribing to "#" lets each test peer see everything published on its broker.
        QVERIFY(peer_a.connect_to(address_a, broker_a.port()) && peer_a.subscribe(QStringLiteral("#")));
        QVERIFY(peer_b.connect_to(address_b, broker_b.port()) && peer_b.subscribe(QStringLiteral("#")));

        station->setMqtt(address_a, broker_a.port_text(), device, true);
        mqtt_client *client = mqtt_client::instance();
        QVERIFY(client);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        QTRY_VERIFY(broker_a.logged_subscriptions().contains(QStringLiteral("5gtest")));
        station->oneKeyGoBack();
        QTRY_COMPARE(peer_a.received_on(QStringLiteral("mqttAction_") + device), QList<QByteArray>{go_back_frame});

        // Round one moves straight from A to B; round two first switches the relay off and on at
        // A, then moves.
        for (const bool switched_off_first : {false, true}) {
            if (switched_off_first) {
                station->setMqtt(address_a, broker_a.port_text(), device, false);
                station->setMqtt(address_a, broker_a.port_text(), device, true);
                QTRY_COMPARE(client->state(), mqtt_client::Connected);
                QCOMPARE(client->hostname(), address_a);
            }
            peer_a.clear();
            peer_b.clear();
            // Counted before the move, so the check below needs at least the three topic
            // subscriptions made on B after it.
            const int subscriptions_b = broker_b.logged_subscriptions().size();
            station->setMqtt(address_b, broker_b.port_text(), device, true);
            QCOMPARE(mqtt_client::instance(), client);
            QCOMPARE(gimbal_settings_test_access::relay(*station), client);
            QCOMPARE(client->hostname(), address_b);
            QCOMPARE(client->port(), broker_b.port());
            QTRY_COMPARE(client->state(), mqtt_client::Connected);
            QTRY_VERIFY(broker_b.logged_subscriptions().size() >= subscriptions_b + 3);
            // The connection manager's next attempt names the same broker: the link stays as it is.
            QSignalSpy drops(client, &mqtt_client::disconnected);
            station->setMqtt(address_b, broker_b.port_text(), device, true);
            // Gives a disconnect time to show; none may.
            QTest::qWait(200);
            QCOMPARE(drops.count(), 0);
            QCOMPARE(client->state(), mqtt_client::Connected);

            station->oneKeyGoBack();
            QTRY_COMPARE(peer_b.received_on(QStringLiteral("mqttAction_") + device), QList<QByteArray>{go_back_frame});
            QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
            QVERIFY(peer_b.publish(QStringLiteral("mqttCanSky_") + device, hex("10 10 27 00 00")));
            QTRY_COMPARE(gps.count(), 1);
            QCOMPARE(gps.at(0).at(2).toDouble(), 100.0);
            // Nothing may reach A once the client points at B.
            QVERIFY(peer_a.received_on(QStringLiteral("mqttAction_") + device).isEmpty());

            // And back, for the next round.
            station->setMqtt(address_a, broker_a.port_text(), device, true);
            QTRY_COMPARE(client->state(), mqtt_client::Connected);
            QCOMPARE(client->hostname(), address_a);
        }
    }

    // TLS with the test's CA and a login set by the operator; the default login is not used.
    void secured_relay_with_own_login()
    {
        QVERIFY(ca.make());
        // The client dials the broker by IP, so the broker certificate names that IP in its
        // subjectAltName.
        QVERIFY(ca.sign(QStringLiteral("broker"), "subjectAltName=IP:" + address_tls));
        QVERIFY(ca.sign(QStringLiteral("station"), QStringLiteral("extendedKeyUsage=clientAuth")));
        // The last argument is false here and true in client_certificate, where the broker asks
        // for a client certificate.
        broker_tls.use_tls(ca.file("ca.crt"), ca.file("broker.crt"), ca.file("broker.key"), false);
        QVERIFY(broker_tls.add_user(relay_user, relay_password));
        QVERIFY(broker_tls.start());
        mqtt_test_peer peer;
        // The test peer uses the broker's plain listener and needs no TLS set-up.
        QVERIFY(peer.connect_to(address_tls, broker_tls.plain_port()) && peer.subscribe(QStringLiteral("#")));

        relay_options options;
        options.user = relay_user;
        options.password = relay_password;
        options.tls = true;
        options.ca_file = ca.file("ca.crt");
        station->setRelayOptions(options);
        station->setMqtt(address_tls, broker_tls.port_text(), device, true);
        mqtt_client *client = mqtt_client::instance();
        QCOMPARE(client->hostname(), address_tls);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
        // mosquitto logs the connecting user as u'<name>', so this shows the operator's login was
        // used and not the default one.
        QVERIFY(broker_tls.log_text().contains("u'" + relay_user.toUtf8() + "'"));

        QTRY_VERIFY(broker_tls.logged_subscriptions().contains(QStringLiteral("mqttCanSky_") + device));
        station->oneKeyGoBack();
        QTRY_COMPARE(peer.received_on(QStringLiteral("mqttAction_") + device), QList<QByteArray>{go_back_frame});
        QSignalSpy gps(station.get(), &gimbal_settings::gpsRec_sig);
        QVERIFY(peer.publish(QStringLiteral("mqttCanSky_") + device, hex("0F 80 96 98 00 00 E1 F5 05")));
        QTRY_COMPARE(gps.count(), 1);
        QCOMPARE(gps.at(0).at(0).toDouble(), 1.0);
        QVERIFY2(!take_log().join('\n').contains(relay_password), "the relay password must not be logged");
        // Reached only when every check above passed, since a failed QVERIFY returns from the
        // function.
        tls_ready = true;
    }

    // A broker that asks for a client certificate gets the one configured.
    void client_certificate()
    {
        if (!tls_ready)
            QSKIP("the TLS broker and login of secured_relay_with_own_login failed; this case builds on them");
        mqtt_client *client = mqtt_client::instance();
        broker_tls.use_tls(ca.file("ca.crt"), ca.file("broker.crt"), ca.file("broker.key"), true);
        QVERIFY(broker_tls.start());
        // Restarting the broker with the new setting drops the connected client.
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);

        // A copy of the options in use keeps the user, password and CA file; only the certificate
        // and key are added.
        relay_options options = station->relayOptions();
        station->setMqtt(address_tls, broker_tls.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected); // no certificate: refused
        options.cert_file = ca.file("station.crt");
        options.key_file = ca.file("station.key");
        station->setRelayOptions(options);
        station->setMqtt(address_tls, broker_tls.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Connected);
    }

    // A broker whose certificate the configured CA did not sign is refused, with a log line that
    // says so; nothing falls back to clear text.
    void wrong_certificate_is_refused()
    {
        if (!tls_ready)
            QSKIP("the TLS broker and login of secured_relay_with_own_login failed; this case builds on them");
        mqtt_client *client = mqtt_client::instance();
        // A separate CA with its own key, which did not sign the broker's certificate.
        test_ca stranger(QStringLiteral("stranger"));
        QVERIFY(stranger.make());
        relay_options options = station->relayOptions();
        options.ca_file = stranger.file("ca.crt");
        station->setRelayOptions(options);
        // Logins counted before the attempt; the count must stay the same, so the refusal happens
        // before the login reaches the broker.
        const int logins_before = broker_tls.log_text().count("u'" + relay_user.toUtf8() + "'");
        take_log();
        station->setMqtt(address_tls, broker_tls.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
        QCOMPARE(client->error(), mqtt_client::TransportInvalid);
        const QString log = take_log().join('\n');
        QVERIFY2(log.contains(QStringLiteral("mqtt: TLS connection to %1:%2 refused: the broker's certificate is not "
                                             "signed by the relay CA or does not name this host")
                                  .arg(address_tls, broker_tls.port_text())),
                 qPrintable(log));
        // Gives the broker time to write any login line to its log before counting.
        QTest::qWait(300);
        QCOMPARE(broker_tls.log_text().count("u'" + relay_user.toUtf8() + "'"), logins_before);

        // A CA file that is not there: said at once, and no connection is tried.
        options.ca_file = ca.dir.filePath(QStringLiteral("missing.crt"));
        // The station keeps the stranger-CA attempt's log cleared by take_log above, so this
        // set-up failure is read on its own.
        station->setRelayOptions(options);
        station->setMqtt(address_tls, broker_tls.port_text(), device, true);
        QTRY_COMPARE(client->state(), mqtt_client::Disconnected);
        const QString setup = take_log().join('\n');
        QVERIFY2(setup.contains(QStringLiteral("mqtt: TLS set-up failed")) && setup.contains(QStringLiteral("file not found")),
                 qPrintable(setup));
    }

private:
    mosquitto_broker broker_a{address_a};
    mosquitto_broker broker_b{address_b};
    mosquitto_broker broker_tls{address_tls};
    test_ca ca{QStringLiteral("relay-test-ca")};
    std::unique_ptr<gimbal_settings> station;
    bool tls_ready = false;
};

QTEST_GUILESS_MAIN(test_relay_brokers)
#include "test_relay_brokers.moc"
