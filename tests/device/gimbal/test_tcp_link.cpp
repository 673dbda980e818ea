/*
 * Tests a tcp link against a local_tcp_peer listening on a loopback address of its own, checking
 * dial timing, reconnection, endpoint changes, stop and start, and pings. The link dials on a
 * timer, so each case first waits with the QTRY macros for getIsConnected(). The peer then reports
 * how many sockets it accepted and which bytes reached it. Those two figures show whether a step
 * opened a new connection and whether a write was sent or discarded.
 */
#include <varnak/tcp.h>

#include "local_tcp_peer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// The link against real servers on loopback addresses of its own.
namespace {
// The link dials every 2 s; a loaded machine may be late with a tick or two.
constexpr int reconnect_wait_ms = 12000;
} // namespace

class test_tcp_link : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void first_attempt_after_two_seconds()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        QElapsedTimer clock;
        clock.start();
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        // The floor sits 100 ms under the 2 s tick, which tolerates a timer firing a little early
        // but fails a link that dials at once.
        QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
        // Exactly one accepted socket: no extra dial happened before the connection came up.
        QCOMPARE(peer.accepted_count(), 1);
    }

    void reconnects_after_server_drops_client()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        // Waits until the peer holds the client socket, so drop_client() has something to drop.
        QTRY_VERIFY(peer.has_client());

        peer.drop_client();
        // Waiting for the disconnect first keeps the stale connected state from satisfying the
        // next wait.
        QTRY_VERIFY(!link.getIsConnected());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        // A count of 2 shows the link opened a new socket instead of keeping the old one.
        QTRY_COMPARE(peer.accepted_count(), 2);

        link.writeData(QByteArray("after"));
        QTRY_COMPARE(peer.peek_received(), QByteArray("after"));
    }

    void reset_ip_same_endpoint_keeps_connection()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);

        link.reset_ip(QStringLiteral("127.0.0.3"), peer.port_text(), false);
        // Checked at once: a same-endpoint reset without force leaves the socket open.
        QVERIFY(link.getIsConnected());
        QTest::qWait(2300); // one full tick: nothing may be reopened
        QVERIFY(link.getIsConnected());
        // Still one accepted socket after a full tick, so nothing was redialled.
        QCOMPARE(peer.accepted_count(), 1);
    }

    void reset_ip_forced_reopens_and_drops_writes_in_between()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);

        link.reset_ip(QStringLiteral("127.0.0.3"), peer.port_text(), true);
        // A forced reset closes the socket before reset_ip() returns.
        QVERIFY(!link.getIsConnected());
        // This write happens while disconnected; the exact comparison below shows it was not
        // queued for the new connection.
        link.writeData(QByteArray("lost"));
        QTRY_COMPARE_WITH_TIMEOUT(peer.accepted_count(), 2, reconnect_wait_ms);
        QTRY_VERIFY(link.getIsConnected());
        link.writeData(QByteArray("kept"));
        QTRY_COMPARE(peer.peek_received(), QByteArray("kept"));
    }

    // The controller starts the link with an empty endpoint and supplies the real one later.
    void empty_endpoint_then_reset_ip()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.4"));
        // Brace initialisation with an empty address and port.
        tcp link{QString(), QString()};
        // Longer than one tick: with an empty endpoint nothing is dialled.
        QTest::qWait(2300);
        QVERIFY(!link.getIsConnected());
        link.reset_ip(QStringLiteral("127.0.0.4"), peer.port_text(), false);
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        QCOMPARE(peer.accepted_count(), 1);
    }

    void moves_to_new_endpoint()
    {
        local_tcp_peer first(QStringLiteral("127.0.0.3"));
        local_tcp_peer second(QStringLiteral("127.0.0.4"));
        tcp link(QStringLiteral("127.0.0.3"), first.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        link.reset_ip(QStringLiteral("127.0.0.4"), second.port_text(), false);
        // The move reaches the second peer within the reconnect window.
        QTRY_COMPARE_WITH_TIMEOUT(second.accepted_count(), 1, reconnect_wait_ms);
        QTRY_VERIFY(link.getIsConnected());
        link.writeData(QByteArray("moved"));
        QTRY_COMPARE(second.peek_received(), QByteArray("moved"));
        // The first peer saw none of the data sent after the move.
        QCOMPARE(first.peek_received(), QByteArray());
    }

    void writes_dropped_while_disconnected()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        // Written before the first connection; the exact comparison at the end shows it was
        // dropped.
        link.writeData(QByteArray("too early"));
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        // An empty write adds no bytes, so only "now" is expected.
        link.writeData(QByteArray());
        link.writeData(QByteArray("now"));
        QTRY_COMPARE(peer.peek_received(), QByteArray("now"));
    }

    void stop_and_start()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        link.stopTcpConnected();
        QVERIFY(!link.getIsConnected());
        // A full tick after the stop passes without a new dial; the count below stays 1.
        QTest::qWait(2300);
        QCOMPARE(peer.accepted_count(), 1);
        link.startTcpConnected();
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        // Restarting dials again, giving a second accepted socket.
        QCOMPARE(peer.accepted_count(), 2);
    }

    void received_chunks_are_passed_on()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), peer.port_text());
        // The spy is attached before connecting so that no emission is missed.
        QSignalSpy chunks(&link, &tcp::tcpReadyRead);
        QTRY_VERIFY_WITH_TIMEOUT(link.getIsConnected(), reconnect_wait_ms);
        QTRY_VERIFY(peer.has_client());
        peer.send(QByteArray::fromHex("eb90"));
        QTRY_VERIFY(!chunks.isEmpty());
        // The first argument of the first emission carries the received bytes unchanged.
        QCOMPARE(chunks.at(0).at(0).toByteArray(), QByteArray::fromHex("eb90"));
    }

    // "abc" converts to port 0, which nothing listens on.
    void non_numeric_port_never_connects()
    {
        local_tcp_peer peer(QStringLiteral("127.0.0.3"));
        tcp link(QStringLiteral("127.0.0.3"), QStringLiteral("abc"));
        // 4300 ms covers two dial ticks.
        QTest::qWait(4300);
        QVERIFY(!link.getIsConnected());
        QCOMPARE(peer.accepted_count(), 0);
    }

    void ping_loopback_answers()
    {
        tcp link{QString(), QString()};
        // A link built with an empty endpoint is enough to call QtPing().
        QVERIFY(link.QtPing(QStringLiteral("127.0.0.1")));
    }

    // In a fresh network namespace loopback is down: the echo request cannot leave this machine and
    // nothing answers. The test runs itself there.
    void ping_without_answer_is_false()
    {
        // Child branch: the parent sets this variable before running the binary inside the
        // namespace.
        if (qEnvironmentVariableIsSet("TERVANE_PING_IN_EMPTY_NAMESPACE")) {
            tcp link{QString(), QString()};
            QElapsedTimer clock;
            clock.start();
            QVERIFY(!link.QtPing(QStringLiteral("127.0.0.1")));
            // Names under the reserved .invalid domain do not resolve, so this ping must fail too.
            QVERIFY(!link.QtPing(QStringLiteral("no-such-host.invalid")));
            // Both failing pings together finish within 12 s, so a missing answer ends in bounded
            // time.
            QVERIFY(clock.elapsed() < 12000);
            return;
        }
        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TERVANE_PING_IN_EMPTY_NAMESPACE"), QStringLiteral("1"));
        probe.setProcessEnvironment(env);
        // unshare -rn runs this test binary in a new user and network namespace, passing this
        // function's name so only this case runs there.
        probe.start(QStringLiteral("unshare"), {QStringLiteral("-rn"), QCoreApplication::applicationFilePath(),
                                                QStringLiteral("ping_without_answer_is_false")});
        QVERIFY(probe.waitForFinished(30000));
        const QByteArray output = probe.readAllStandardOutput() + probe.readAllStandardError();
        // Unprivileged namespaces can be disabled on a machine; the test is skipped then instead
        // of failing.
        if (output.contains("unshare failed") || output.contains("Operation not permitted"))
            QSKIP("cannot create a network namespace here: " + output.left(200));
        QVERIFY2(probe.exitCode() == 0, output.constData());
        // The exit code alone does not prove the child ran this case; its PASS line does.
        QVERIFY2(output.contains("PASS   : test_tcp_link::ping_without_answer_is_false"), output.constData());
    }
};

// Builds a main() with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(test_tcp_link)
#include "test_tcp_link.moc"
