#include "camera/http_camera.h"
#include "camera/log_redact.h"

#include <varnak/codec.h>

#include <QMutex>
#include <QtTest>

// No secret reaches the debug log: URLs with a user and password, and the FTP password.
namespace
{
QMutex log_mutex;
QStringList log_lines;

void record_log(QtMsgType, const QMessageLogContext &, const QString &text)
{
    QMutexLocker lock(&log_mutex);
    log_lines << text;
}

// Everything logged while `work` runs.
template <typename F>
QString logged_during(F work)
{
    {
        QMutexLocker lock(&log_mutex);
        log_lines.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(record_log);
    work();
    qInstallMessageHandler(previous);
    QMutexLocker lock(&log_mutex);
    return log_lines.join(QLatin1Char('\n'));
}

// Nothing listens on this loopback port, so every connection is refused at once.
const QString closed = QStringLiteral("127.0.2.7:9");
} // namespace

class test_log_redact : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void urls_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("logged");
        QTest::newRow("RTSP with user and password")
            << "rtsp://admin:pqlaz@127.0.2.7:554/cam/realmonitor?channel=1"
            << "rtsp://admin:***@127.0.2.7:554/cam/realmonitor?channel=1";
        QTest::newRow("password with colon and symbols")
            << "connect failed: rtsp://u:p:a;ss!@host/x" << "connect failed: rtsp://u:***@host/x";
        QTest::newRow("empty password") << "http://admin:@h/" << "http://admin:***@h/";
        QTest::newRow("two URLs in one line")
            << "http://a:b@h1/ then ftp://c:d@h2" << "http://a:***@h1/ then ftp://c:***@h2";
        QTest::newRow("user only: nothing to hide") << "rtsp://admin@h/x" << "rtsp://admin@h/x";
        QTest::newRow("port, no credentials") << "http://h:8080/a@b" << "http://h:8080/a@b";
        QTest::newRow("snapshot URL with an empty user part") << "http://@127.0.2.7/cgi-bin/snapshot.cgi?"
                                                               << "http://@127.0.2.7/cgi-bin/snapshot.cgi?";
    }

    void urls()
    {
        QFETCH(QString, text);
        QFETCH(QString, logged);
        QCOMPARE(log_redact::url(text), logged);
    }

    void ftp_commands_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QByteArray>("logged");
        QTest::newRow("PASS") << QByteArray("PASS visitorxy@\r\n") << QByteArray("PASS ***\r\n");
        QTest::newRow("lower case") << QByteArray("pass secret") << QByteArray("pass ***");
        QTest::newRow("USER stays") << QByteArray("USER anonymous\r\n") << QByteArray("USER anonymous\r\n");
        QTest::newRow("RETR of a file named PASS") << QByteArray("RETR PASS\r\n") << QByteArray("RETR PASS\r\n");
    }

    void ftp_commands()
    {
        QFETCH(QByteArray, line);
        QFETCH(QByteArray, logged);
        QCOMPARE(log_redact::ftp_command(line), logged);
    }

    // The decoder's failure line names the URL, without its password.
    void rtsp_connect_with_credentials()
    {
        codec decoder(QStringLiteral("rtsp://admin:pqlaz@%1/cam/realmonitor?channel=1&subtype=0").arg(closed));
        bool connected = true;
        const QString log = logged_during([&] { connected = decoder.rtsp_connect(); });
        QVERIFY(!connected);
        QVERIFY2(log.contains(QStringLiteral("rtsp://admin:***@%1/cam/realmonitor").arg(closed)), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("pqlaz")), qPrintable(log));
    }

    // Every request logs its URL first; credentials in it are masked.
    void camera_request_with_credentials()
    {
        http_camera http;
        const QString log = logged_during([&] {
            http.getValue(QStringLiteral("http://admin:pqlaz@%1/cgi-bin/magicBox.cgi").arg(closed), QString(), 2000);
            QTemporaryDir dir;
            http.downloadFile(QStringLiteral("http://admin:pqlaz@%1/cgi-bin/RPC_Loadfile/a.mp4").arg(closed), dir.path());
        });
        QVERIFY2(log.contains(QStringLiteral("http://admin:***@%1/cgi-bin/magicBox.cgi").arg(closed)), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("http://admin:***@%1/cgi-bin/RPC_Loadfile/a.mp4").arg(closed)), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("pqlaz")), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(test_log_redact)
#include "test_log_redact.moc"
