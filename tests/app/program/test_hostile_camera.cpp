#include "app_settings.h"
#include "tavrin_widget.h"
#include "global_state.h"
#include "log_recorder.h"
#include "resident_memory.h"
#include "sim_process.h"
#include "tervane.h"
#include "ui_tervane.h"

#include <QLabel>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

// The real main window connecting to a simulator whose camera answers the identity request
// (getSystemInfo) without end. The program must stay up, keep its resident memory within 100 MB of
// the figure before connecting, log why it gave the request up, and keep trying as it does for any
// camera whose identity gives no known model.
namespace
{
const QString sim_address = QStringLiteral("127.0.25.20");

// Identity requests given up: at the 1 MiB bound, or at their time-out when a busy machine has not
// read 1 MiB of the endless answer by then. Both end the request at once with nothing kept.
int identity_requests_given_up(const log_recorder &recorder)
{
    return recorder.count(QStringLiteral("camera answer over 1 MiB: request given up"))
           + recorder.count(QStringLiteral("camera answer not complete after"));
}
} // namespace

class test_hostile_camera : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QTcpServer probe;
        if (!probe.listen(QHostAddress(sim_address), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root, or give gimbal_sim "
                  "cap_net_bind_service");
    }

    void endless_identity_answer()
    {
        sim_process sim;
        const QString error = sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"),
                                         QStringLiteral("1"), QStringLiteral("--resolution"), QStringLiteral("320x240"),
                                         QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--camera-hostile"),
                                         QStringLiteral("endless"), QStringLiteral("--camera-hostile-on"),
                                         QStringLiteral("/cgi-bin/magicBox.cgi?action=getSystemInfo")});
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        write_default_settings();
        write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
        write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), 1);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QTest::qWait(500);
        log_recorder recorder;

        resident_memory memory;
        const qint64 before = resident_memory::now_bytes();
        w.ui->tabWidget->setCurrentWidget(w.direct_page);
        QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);

        // The first identity request is given up at its bound, not after memory ran out.
        QTRY_VERIFY_WITH_TIMEOUT(identity_requests_given_up(recorder) >= 1, 30000);
        QElapsedTimer alive;
        alive.start();
        while (alive.elapsed() < 16000)
            QTest::qWait(200);
        const qint64 peak = memory.peak();
        const int given_up = identity_requests_given_up(recorder);
        const QString status = w.direct_page->status_label->text();
        qInfo("resident %lld MB before connecting, peak %lld MB after; identity requests given up: %d",
              before >> 20, peak >> 20, given_up);

        QVERIFY2(peak - before < 100 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20)));
        // As for any camera that does not say what it is: taken for the "other" kind, whose stream
        // is not there, and asked again on every round of the connection loop.
        QVERIFY2(given_up >= 3, qPrintable(QString::number(given_up)));
        QVERIFY2(status.contains(QLatin1String("connect to rtsp server...")), qPrintable(status));
        QVERIFY(!video_connected);
        QVERIFY(w.isVisible());
    }
};

QTEST_MAIN(test_hostile_camera)
#include "test_hostile_camera.moc"
