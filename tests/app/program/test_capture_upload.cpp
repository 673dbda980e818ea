#include "app_settings.h"
#include "gimbal_control.h"
#include "global_state.h"
#include "mosquitto_broker.h"
#include "platform_login.h"
#include "realtime_view.h"
#include "sim_process.h"
#include "tavrin_widget.h"
#include "tervane.h"
#include "ui_tervane.h"
#include "upload_dialog.h"
#include "upload_thread.h"
#include "uploadProgressWidget.h"
#include "view.h"

#include <QCheckBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTreeView>
#include <QtTest>

// The whole road of a photo taken with upload on, through the real main window: the window is
// connected to one simulator (gimbal, video, camera pages, the airborne relay over a real mosquitto
// and the upload platform), logged in to the platform with a storage target, and the live view's
// capture button is pressed. The photo must carry the relay's position, reach the platform's store
// byte for byte, and the view's counter panel must show both counts.
namespace
{
const QString sim_address = QStringLiteral("127.0.14.10");
const QString broker_address = QStringLiteral("127.0.14.11");
const quint16 platform_port = 9866;
const QString device_id = QStringLiteral("B0A7");
// One waypoint: the simulated aircraft hovers, so the expected tag is exact.
const double latitude = 31.2504;
const double longitude = 121.4975;
const double altitude = 152.0;

QStringList files_below(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// exiftool's numeric GPS values of a photo, or an empty list (with the reason in `why`).
QVector<double> gps_tags(const QString &photo, QString &why)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-n"), QStringLiteral("-s3"), QStringLiteral("-GPSLatitude"),
                                                QStringLiteral("-GPSLongitude"), QStringLiteral("-GPSAltitude"), photo});
    if (!exiftool.waitForFinished(60000)) {
        why = QStringLiteral("exiftool did not run: ") + exiftool.errorString();
        return {};
    }
    const QString out = QString::fromUtf8(exiftool.readAllStandardOutput());
    why = out + QString::fromUtf8(exiftool.readAllStandardError());
    QVector<double> values;
    for (const QString &line : out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        values << line.trimmed().toDouble();
    return values.size() == 3 ? values : QVector<double>{};
}
} // namespace

class test_capture_upload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The pictures and the translation are found from the working directory, as for the program.
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QTcpServer probe;
        if (!probe.listen(QHostAddress(sim_address), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root, or give gimbal_sim "
                  "cap_net_bind_service");
    }

    void photo_goes_from_the_view_to_the_platform()
    {
        mosquitto_broker broker(broker_address);
        QVERIFY(broker.start());
        QTemporaryDir store;
        QTemporaryDir photos;
        QVERIFY(store.isValid() && photos.isValid());
        sim_process sim;
        const QString error = sim.start(
            {QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"), QStringLiteral("1"),
             QStringLiteral("--device-id"), device_id, QStringLiteral("--resolution"), QStringLiteral("320x240"),
             QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--objects"), QString(),
             QStringLiteral("--broker-host"), broker_address, QStringLiteral("--broker-port"), broker.port_text(),
             QStringLiteral("--track"), QStringLiteral("%1,%2,%3").arg(latitude, 0, 'f', 7).arg(longitude, 0, 'f', 7).arg(altitude, 0, 'f', 2),
             QStringLiteral("--platform-port"), QString::number(platform_port), QStringLiteral("--platform-store"),
             store.path()});
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(sim.count(QStringLiteral("platform ready")) == 1, 10000);

        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        // A queue left by an earlier run would open the interrupted-upload question.
        QFile::remove(upload_thread::queue_file_path());
        write_default_settings();
        write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
        write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), 1);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), sim_address);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), broker_address);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/PORT"), broker.port());
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), QStringLiteral("127.0.14.19"));
        write_setting(ip_ini_path(), QStringLiteral("/UID"), device_id);
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), QStringLiteral("0"));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), photos.path());

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));

        // The upload page: upload on, direct login, the first unit's storage as the target.
        upload_dialog *page = w.upload_page;
        w.ui->tabWidget->setCurrentWidget(page);
        QVERIFY(!page->checkBox_upload->isChecked());
        const QString login = log_in_and_pick_storage(page, sim_address, platform_port);
        QVERIFY2(login.isEmpty(), qPrintable(login));
        QCOMPARE(read_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD")).toString(), QStringLiteral("1"));

        // Connect: the relay first (upload is on), then video and the live face.
        w.ui->tabWidget->setCurrentWidget(w.direct_page);
        QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(video_connected, 60000);
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QTRY_VERIFY_WITH_TIMEOUT(w.view_area->isVisible() && live->isVisible() && live->capture_button->isVisible(),
                                 20000);
        // The position comes from the airborne terminal through the relay.
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(w.controller->gps_latitude - latitude) < 1e-6, 30000);

        QSignalSpy queued(live, &realtime_view::signal_img_path);
        QTest::mouseClick(live->capture_button, Qt::LeftButton);
        QCOMPARE(queued.size(), 1);
        const QString photo = queued.first().first().toString();
        QCOMPARE(QFileInfo(photo).absolutePath(), QDir(photos.path()).absolutePath());
        QCOMPARE(live->upload_progress->download_count->text(), QStringLiteral("1/1"));

        // Tagged with the relay's position (exiftool reads rationals back to well under a metre).
        QString why;
        const QVector<double> tags = gps_tags(photo, why);
        QVERIFY2(tags.size() == 3, qPrintable(why));
        QVERIFY2(qAbs(tags[0] - latitude) < 1e-6 && qAbs(tags[1] - longitude) < 1e-6 && qAbs(tags[2] - altitude) < 0.01,
                 qPrintable(why));

        // On the platform, byte for byte, and counted on the view's panel.
        QTRY_COMPARE_WITH_TIMEOUT(files_below(store.path()).size(), 1, 60000);
        const QByteArray tagged = read_file(photo);
        QVERIFY(tagged.size() > 1000);
        QTRY_COMPARE_WITH_TIMEOUT(read_file(files_below(store.path()).first()), tagged, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(live->upload_progress->upload_count->text(), QStringLiteral("1/1"), 10000);
        QCOMPARE(live->upload_progress->download_count->text(), QStringLiteral("1/1"));

        const QString artefacts = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(artefacts);
        QVERIFY(w.grab().save(artefacts + QStringLiteral("/capture_upload_live_view.png")));
    }
};

QTEST_MAIN(test_capture_upload)
#include "test_capture_upload.moc"
