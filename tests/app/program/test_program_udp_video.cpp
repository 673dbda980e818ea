#include "app_settings.h"
#include "frame_stamp.h"
#include "log_recorder.h"
#include "global_state.h"
#include "realtime_view.h"
#include "sim_process.h"
#include "tavrin_widget.h"
#include "tervane.h"
#include "ui_tervane.h"
#include "view.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>

// The real main window against a camera whose RTSP server sends RTP only over UDP and refuses it on
// the RTSP connection (as VLC's server and some relays do): after the connect button the live view
// shows the camera's pictures, received over UDP, and the log says so.
namespace
{
const QString sim_address = QStringLiteral("127.0.15.10");

// The simulator's frame number of a picture the view got at its own size.
quint32 stamp_of(const QImage &shown, const QSize &stream)
{
    quint32 n = 0;
    if (shown.isNull())
        return quint32(-1);
    return frame_stamp::read(shown.scaled(stream, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), &n) ? n
                                                                                                          : quint32(-1);
}
} // namespace

class test_program_udp_video : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        recorder.install();
        // The pictures and the translation are found from the working directory, as for the program.
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QTcpServer probe;
        if (!probe.listen(QHostAddress(sim_address), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root, or give gimbal_sim "
                  "cap_net_bind_service");
    }

    void live_view_shows_video_received_over_udp()
    {
        sim_process sim;
        const QString error = sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"),
                                         QStringLiteral("1"), QStringLiteral("--resolution"), QStringLiteral("320x240"),
                                         QStringLiteral("--fps"), QStringLiteral("15"), QStringLiteral("--rtsp-udp-only")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(sim.count(QStringLiteral("rtsp transport: udp only")), 1);

        // Every endpoint on loopback; the direct link to the simulator.
        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        write_default_settings();
        write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
        write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), 1);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), QStringLiteral("127.0.15.11"));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), QStringLiteral("127.0.15.11"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERIP"), QStringLiteral("127.0.15.12"));
        QTemporaryDir photos;
        QVERIFY(photos.isValid());
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), photos.path());

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->tabWidget->setCurrentWidget(w.direct_page);
        QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(video_connected, 60000);
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QTRY_VERIFY_WITH_TIMEOUT(w.view_area->isVisible() && live->isVisible(), 20000);

        // The view gets the camera's pictures, one after another (a picture damaged by a lost
        // datagram on a loaded machine may be unreadable; most are not).
        const QSize stream(320, 240);
        QTRY_VERIFY_WITH_TIMEOUT(stamp_of(live->frame, stream) != quint32(-1), 20000);
        QList<quint32> seen{stamp_of(live->frame, stream)};
        QElapsedTimer watching;
        watching.start();
        while (seen.size() < 10 && watching.elapsed() < 30000) {
            QTest::qWait(20);
            const quint32 n = stamp_of(live->frame, stream);
            if (n != quint32(-1) && n != seen.last()) {
                QVERIFY2(n > seen.last(), qPrintable(QStringLiteral("%1 after %2").arg(n).arg(seen.last())));
                seen << n;
            }
        }
        QCOMPARE(seen.size(), 10);

        // Received over UDP, after the server refused TCP; the one stream's session is open on the
        // device.
        QCOMPARE(recorder.count(QStringLiteral("rtsp transport: udp (the server refused tcp)")), 1);
        QCOMPARE(recorder.count(QStringLiteral("rtsp transport: tcp")), 0);
        QTRY_COMPARE(sim.count(QStringLiteral("rtsp client connected")) - sim.count(QStringLiteral("rtsp client closed")), 1);

        const QString artefacts = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(artefacts);
        QVERIFY(w.grab().save(artefacts + QStringLiteral("/udp_video_live_view.png")));
    }

private:
    log_recorder recorder;
};

QTEST_MAIN(test_program_udp_video)
#include "test_program_udp_video.moc"
