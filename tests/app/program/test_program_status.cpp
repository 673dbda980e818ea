#include "app_settings.h"
#include "log_recorder.h"
#include "realtime_view.h"
#include "sim_process.h"
#include "status_strip.h"
#include "tavrin_widget.h"
#include "tervane.h"
#include "ui_tervane.h"
#include "view.h"

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QtTest>

// The real main window's status strip against gimbal_sim (127.0.42.1): every item is a label whose
// accessible name says its state, on the setup face and on the live face, and follows the links as the
// simulator goes away and the station reconnects; in Chinese the same items in Chinese. While the
// video is away the live face stays, its picture marked lost, and the setup pages stay one press away.
namespace
{
const QString sim_address = QStringLiteral("127.0.42.1");

QString item(tervane &w, status_strip::item which)
{
    return w.strip->label(which)->accessibleName();
}

void save(tervane &w, const QString &name)
{
    const QString folder = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
    QDir().mkpath(folder);
    w.grab().save(folder + QLatin1Char('/') + name);
}
} // namespace

class test_program_status : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        recorder.install();
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QTcpServer probe;
        if (!probe.listen(QHostAddress(sim_address), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root");
    }

    // Every endpoint on this test's own loopback addresses.
    void init()
    {
        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        write_default_settings();
        write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
        write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), 1);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), QStringLiteral("127.0.42.2"));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), QStringLiteral("127.0.42.2"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERIP"), QStringLiteral("127.0.42.3"));
    }

    void strip_follows_the_links()
    {

        tervane w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Not connected yet: the setup face shows the strip with everything off.
        QVERIFY(w.strip->isVisible());
        QCOMPARE(item(w, status_strip::link_item), QStringLiteral("gimbal link: off"));
        QCOMPARE(item(w, status_strip::video_item), QStringLiteral("video: off"));
        QCOMPARE(item(w, status_strip::relay_item), QStringLiteral("relay: off"));
        QCOMPARE(item(w, status_strip::recording_item), QStringLiteral("recording: off"));
        QCOMPARE(item(w, status_strip::upload_item), QStringLiteral("upload: 0 waiting"));
        save(w, QStringLiteral("status_strip_setup.png"));

        sim_process sim;
        const QString error = sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"),
                                         QStringLiteral("1"), QStringLiteral("--resolution"), QStringLiteral("640x360"),
                                         QStringLiteral("--fps"), QStringLiteral("15")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        w.ui->tabWidget->setCurrentWidget(w.direct_page);
        QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(item(w, status_strip::link_item), QStringLiteral("gimbal link: connected"), 60000);
        // Live with a frame rate counted from the pictures of the last second.
        QTRY_VERIFY_WITH_TIMEOUT(item(w, status_strip::video_item).startsWith(QLatin1String("video: live, "))
                                     && !item(w, status_strip::video_item).startsWith(QLatin1String("video: live, 0 ")),
                                 60000);
        QVERIFY(w.strip->isVisible());
        save(w, QStringLiteral("status_strip_live.png"));

        // In Chinese the same items, translated.
        w.ui->select_chinese->setChecked(true);
        QTRY_COMPARE(item(w, status_strip::link_item), QStringLiteral("云台链路：已连接"));
        save(w, QStringLiteral("status_strip_live_zh.png"));
        w.ui->select_english->setChecked(true);
        QTRY_COMPARE(item(w, status_strip::link_item), QStringLiteral("gimbal link: connected"));

        // The simulator goes: the command link reconnects at once, the video within the watchdog's 8 s.
        sim.stop();
        QTRY_COMPARE_WITH_TIMEOUT(item(w, status_strip::link_item), QStringLiteral("gimbal link: reconnecting"), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(item(w, status_strip::video_item), QStringLiteral("video: lost, reconnecting"), 30000);
        // The operator is not trapped: the live face stays with the last picture marked lost.
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QTRY_VERIFY(live->video_lost);
        QVERIFY(w.view_area->isVisible());
        QVERIFY(live->isVisible());
        save(w, QStringLiteral("video_lost_program.png"));

        // Back: both up again.
        const QString again = sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"),
                                         QStringLiteral("1"), QStringLiteral("--resolution"), QStringLiteral("640x360"),
                                         QStringLiteral("--fps"), QStringLiteral("15")});
        QVERIFY2(again.isEmpty(), qPrintable(again));
        QTRY_COMPARE_WITH_TIMEOUT(item(w, status_strip::link_item), QStringLiteral("gimbal link: connected"), 60000);
        QTRY_VERIFY_WITH_TIMEOUT(item(w, status_strip::video_item).startsWith(QLatin1String("video: live, ")), 60000);
        QTRY_VERIFY(!live->video_lost);

        // The return button leads to the setup pages and the menu.
        QTest::mousePress(live->return_button, Qt::LeftButton);
        QVERIFY(w.ui->tabWidget->isVisible());
        QVERIFY(w.ui->menuBar->isVisible());
        QVERIFY(w.strip->isVisible());
    }

    // "disconnect" in the menu bar stops connecting and closes the video streams and the gimbal link at
    // the simulator; nothing comes back by itself, and "connect" starts again.
    void disconnect_closes_every_connection()
    {
        sim_process sim;
        const QString error = sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"),
                                         QStringLiteral("1"), QStringLiteral("--resolution"), QStringLiteral("320x240"),
                                         QStringLiteral("--fps"), QStringLiteral("10")});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        tervane w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->tabWidget->setCurrentWidget(w.direct_page);
        QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(item(w, status_strip::video_item).startsWith(QLatin1String("video: live")), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(item(w, status_strip::link_item), QStringLiteral("gimbal link: connected"), 30000);
        // The station's side of a connection is up before the simulator has taken it.
        QTRY_VERIFY_WITH_TIMEOUT(sim.count(QStringLiteral("gimbal client connected")) >= 1, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(sim.count(QStringLiteral("rtsp client connected")) >= 1, 15000);

        QTest::mousePress(w.view_area->sub_views[0]->return_button, Qt::LeftButton);
        w.disconnect_action->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(sim.count(QStringLiteral("rtsp client closed")),
                                  sim.count(QStringLiteral("rtsp client connected")), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(sim.count(QStringLiteral("gimbal client closed")),
                                  sim.count(QStringLiteral("gimbal client connected")), 15000);
        QCOMPARE(item(w, status_strip::link_item), QStringLiteral("gimbal link: off"));
        QCOMPARE(item(w, status_strip::video_item), QStringLiteral("video: off"));
        QCOMPARE(item(w, status_strip::relay_item), QStringLiteral("relay: off"));
        QVERIFY(w.ui->tabWidget->isVisible());
        QCOMPARE(w.direct_page->connect_button->text(), QStringLiteral("connect"));
        // Nothing reconnects by itself (the link's own retries are 2 s apart).
        const int gimbal_clients = sim.count(QStringLiteral("gimbal client connected"));
        const int rtsp_clients = sim.count(QStringLiteral("rtsp client connected"));
        QTest::qWait(5000);
        QCOMPARE(sim.count(QStringLiteral("gimbal client connected")), gimbal_clients);
        QCOMPARE(sim.count(QStringLiteral("rtsp client connected")), rtsp_clients);

        // "connect" starts again.
        QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(item(w, status_strip::video_item).startsWith(QLatin1String("video: live")), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(item(w, status_strip::link_item), QStringLiteral("gimbal link: connected"), 30000);
    }

private:
    log_recorder recorder;
};

QTEST_MAIN(test_program_status)
#include "test_program_status.moc"
