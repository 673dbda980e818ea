#include "app_settings.h"
#include "gimbal_control.h"
#include "station_state.h"
#include "log_recorder.h"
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

#include <varnak/device_codes.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTabWidget>
#include <QtTest>

// What the station promises and the running program must do, seen through the real main window
// connected to one simulator: the camera's clock is set at connect, the backup's subtitles carry
// the relay's position, a photo taken before any position is stored untagged in the pictures folder
// (the Windows default folder means nothing here), and a photo whose upload failed and that cannot
// be kept in "failImgs" stays queued.
namespace
{
const QString device_id = QStringLiteral("C1D2");
const double latitude = 30.5722;
const double longitude = 104.0665;
const double altitude = 505.0;

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList files_below(const QString &dir, const QString &pattern)
{
    QStringList files;
    QDirIterator it(dir, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

qint64 state_number(const QString &state, const QString &key)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("\\b%1=(-?[0-9]+)").arg(key)).match(state);
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

// exiftool's GPS tags of a photo, one "name: value" line each; empty when there are none.
QString gps_tags_of(const QString &photo)
{
    QProcess exiftool;
    exiftool.start(QStringLiteral("exiftool"), {QStringLiteral("-s"), QStringLiteral("-GPS:all"), photo});
    if (!exiftool.waitForFinished(60000))
        return QStringLiteral("exiftool did not run");
    return QString::fromUtf8(exiftool.readAllStandardOutput()).trimmed();
}

bool is_whole_jpeg(const QByteArray &bytes)
{
    return bytes.size() > 1000 && bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9");
}

// Settings of a station in direct mode with every endpoint on the test's loopback addresses.
void write_station_settings(const QString &sim_address, const QString &broker_address, quint16 broker_port,
                            bool upload)
{
    QFile::remove(config_ini_path());
    QFile::remove(ip_ini_path());
    QFile::remove(upload_thread::queue_file_path());
    write_default_settings();
    write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
    write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), 1);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), sim_address);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
    write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), sim_address);
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), broker_address);
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/PORT"), broker_port);
    write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), broker_address);
    write_setting(ip_ini_path(), QStringLiteral("/UID"), device_id);
    write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERIP"), sim_address);
    write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD"), upload ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList sim_arguments(const QString &address, int camera_type)
{
    return {QStringLiteral("--address"), address, QStringLiteral("--camera-type"), QString::number(camera_type),
            QStringLiteral("--device-id"), device_id, QStringLiteral("--resolution"), QStringLiteral("320x240"),
            QStringLiteral("--fps"), QStringLiteral("10"), QStringLiteral("--objects"), QString()};
}

// Presses "connect" on the direct page and waits for the live face with the first view, and for the
// command link made again to the gimbal once the video is up ("reset ip", then "Connected!"): until
// then a press on a view button sends nothing.
bool connect_and_wait_for_live(tervane &w, const log_recorder &recorder)
{
    w.ui->tabWidget->setCurrentWidget(w.direct_page);
    QTest::mouseClick(w.direct_page->connect_button, Qt::LeftButton);
    auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000) {
        const bool live_face = w.controller->state()->video_connected() && w.view_area->isVisible() && live->isVisible()
                               && live->capture_button->isVisible();
        const int reset = recorder.last_starting(QStringLiteral("reset ip"));
        if (live_face && reset >= 0 && recorder.last_starting(QStringLiteral("Connected!")) > reset)
            return true;
        QTest::qWait(50);
    }
    return false;
}
} // namespace

class test_program_promises : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        recorder.install();
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QTcpServer probe;
        if (!probe.listen(QHostAddress(QStringLiteral("127.0.14.70")), 554))
            QSKIP("cannot bind the camera ports 554 and 80 on loopback: run as root, or give gimbal_sim "
                  "cap_net_bind_service");
    }

    // Once the video is up the camera's clock reads the PC's, through the camera's own command set.
    void camera_clock_is_set_at_connect_data()
    {
        QTest::addColumn<int>("camera_type");
        QTest::addColumn<QString>("address");
        QTest::newRow("http camera") << int(camera_type_single) << QStringLiteral("127.0.14.70");
        QTest::newRow("B4700") << int(camera_type_b4700) << QStringLiteral("127.0.14.71");
    }

    void camera_clock_is_set_at_connect()
    {
        QFETCH(int, camera_type);
        QFETCH(QString, address);
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, camera_type));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QString state = sim.state();
        // A camera just powered up is far off, so a clock within 2 s below was set by the program.
        QVERIFY2(qAbs(state_number(state, QStringLiteral("camera_time")) - QDateTime::currentSecsSinceEpoch()) > 3600,
                 qPrintable(state));
        write_station_settings(address, QStringLiteral("127.0.14.79"), 1883, false);

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(connect_and_wait_for_live(w, recorder));
        QTRY_VERIFY_WITH_TIMEOUT((state = sim.state(), state_number(state, QStringLiteral("camera_clock_set")) == 1),
                                 20000);
        const qint64 camera_now = state_number(state, QStringLiteral("camera_time"));
        QVERIFY2(qAbs(camera_now - QDateTime::currentSecsSinceEpoch()) <= 2, qPrintable(state));
    }

    // A recording's subtitle cues carry the position the aircraft's terminal sends over the relay.
    void backup_cues_carry_the_relay_position()
    {
        const QString address = QStringLiteral("127.0.14.72");
        mosquitto_broker broker(QStringLiteral("127.0.14.73"));
        QVERIFY(broker.start());
        QTemporaryDir recordings;
        QVERIFY(recordings.isValid());
        sim_process sim;
        QStringList arguments = sim_arguments(address, camera_type_single);
        arguments << QStringLiteral("--broker-host") << broker.address() << QStringLiteral("--broker-port")
                  << broker.port_text() << QStringLiteral("--track")
                  << QStringLiteral("%1,%2,%3").arg(latitude, 0, 'f', 7).arg(longitude, 0, 'f', 7).arg(altitude, 0, 'f', 2);
        const QString error = sim.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Upload on: the relay runs in direct mode too.
        write_station_settings(address, broker.address(), broker.port(), true);
        write_setting(config_ini_path(), QStringLiteral("/BACKUP"), 1);
        write_setting(config_ini_path(), QStringLiteral("/BACKUPPATH"), recordings.path());

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(connect_and_wait_for_live(w, recorder));
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->has_position, 30000);
        // The station publishes the relay's position, and the relay link as up.
        const station_position where = w.controller->state()->position();
        QVERIFY(where.known);
        QVERIFY2(qAbs(where.latitude - latitude) < 1e-6 && qAbs(where.longitude - longitude) < 1e-6,
                 qPrintable(QStringLiteral("%1 %2").arg(where.latitude).arg(where.longitude)));
        QCOMPARE(w.controller->state()->relay_link(), link_state::up);
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QTest::mouseClick(live->video_button, Qt::LeftButton);
        // The camera confirms the recording (read back after the press): the station says it records.
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->state()->recording(), 15000);

        const QString expected = QStringLiteral("[latitude: %1] [longitude: %2]")
                                     .arg(latitude, 0, 'f', 7)
                                     .arg(longitude, 0, 'f', 7);
        QStringList cues;
        QTRY_VERIFY_WITH_TIMEOUT((cues = files_below(recordings.path(), QStringLiteral("*.srt"))).size() == 1
                                     && read_file(cues.first()).count(expected.toUtf8()) >= 2,
                                 30000);
        QVERIFY2(!read_file(cues.first()).contains("[no position]"), read_file(cues.first()).constData());
        QTest::mouseClick(live->video_button, Qt::LeftButton);
    }

    // Upload on, the stored folder the Windows default, and no position yet: the photo goes to the
    // user's pictures folder, whole and without GPS tags, and is counted and queued.
    void photo_before_a_fix_lands_untagged_in_the_pictures_folder()
    {
        const QString address = QStringLiteral("127.0.14.74");
        mosquitto_broker broker(QStringLiteral("127.0.14.75"));
        QVERIFY(broker.start());
        sim_process sim;
        const QString error = sim.start(sim_arguments(address, camera_type_single)); // no relay terminal: no position
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_station_settings(address, broker.address(), broker.port(), true);
        const QString stored = read_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH")).toString();
        QVERIFY2(stored.startsWith(QLatin1String("D:/")), qPrintable(stored));
        const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation) + QStringLiteral("/upload");
        QDir(pictures).removeRecursively();
        QDir(QStringLiteral("D:")).removeRecursively(); // what an earlier build left in the working folder

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(w.upload_page->lineEdit_savepath->placeholderText(), pictures);
        QVERIFY(connect_and_wait_for_live(w, recorder));
        QVERIFY(!w.controller->has_position);
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QSignalSpy queued(live, &realtime_view::signal_img_path);
        QTest::mouseClick(live->capture_button, Qt::LeftButton);
        QCOMPARE(queued.size(), 1);
        const QString photo = queued.first().first().toString();
        QCOMPARE(QFileInfo(photo).absolutePath(), QDir(pictures).absolutePath());
        QVERIFY(is_whole_jpeg(read_file(photo)));
        QCOMPARE(gps_tags_of(photo), QString());
        QCOMPARE(live->upload_progress->download_count->text(), QStringLiteral("1/1"));
        QTRY_VERIFY(read_file(upload_thread::queue_file_path()).contains(photo.toUtf8()));
        QVERIFY(!QDir(QStringLiteral("D:")).exists());
        QCOMPARE(read_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH")).toString(), stored);
    }

    // A photo the EXIF writer cannot tag (the camera's picture has a damaged start) is kept byte for
    // byte as it came, said in the log, and still counted and queued.
    void photo_that_cannot_be_tagged_is_kept_and_queued()
    {
        const QString address = QStringLiteral("127.0.14.78");
        mosquitto_broker broker(QStringLiteral("127.0.14.79"));
        QVERIFY(broker.start());
        QTemporaryDir photos;
        QVERIFY(photos.isValid());
        sim_process sim;
        QStringList arguments = sim_arguments(address, camera_type_single);
        arguments << QStringLiteral("--broker-host") << broker.address() << QStringLiteral("--broker-port")
                  << broker.port_text() << QStringLiteral("--track")
                  << QStringLiteral("%1,%2,%3").arg(latitude, 0, 'f', 7).arg(longitude, 0, 'f', 7).arg(altitude, 0, 'f', 2)
                  << QStringLiteral("--camera-snapshot-damaged");
        const QString error = sim.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        write_station_settings(address, broker.address(), broker.port(), true);
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), photos.path());

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QVERIFY(connect_and_wait_for_live(w, recorder));
        QTRY_VERIFY_WITH_TIMEOUT(w.controller->has_position, 30000);
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QSignalSpy queued(live, &realtime_view::signal_img_path);
        QTest::mouseClick(live->capture_button, Qt::LeftButton);
        QCOMPARE(queued.size(), 1);
        const QString photo = queued.first().first().toString();
        const QByteArray kept = read_file(photo);
        QVERIFY(kept.size() > 1000 && kept.startsWith(QByteArray(2, '\0')) && kept.endsWith("\xFF\xD9"));
        QCOMPARE(QDir(photos.path()).entryList(QDir::Files), QStringList{QFileInfo(photo).fileName()});
        QVERIFY2(recorder.count(QStringLiteral("kept without a position: tagging failed")) == 1,
                 qPrintable(recorder.lines().filter(QStringLiteral("photo")).join('\n')));
        QCOMPARE(live->upload_progress->download_count->text(), QStringLiteral("1/1"));
        QTRY_VERIFY(read_file(upload_thread::queue_file_path()).contains(photo.toUtf8()));
    }

    // The platform refuses the photo and its copy cannot go into "failImgs" (a file of that name is
    // in the way): the photo stays queued and is tried again; once the copy can be made it leaves.
    void failed_photo_stays_queued_until_kept()
    {
        const QString address = QStringLiteral("127.0.14.76");
        const quint16 platform_port = 9867;
        mosquitto_broker broker(QStringLiteral("127.0.14.77"));
        QVERIFY(broker.start());
        QTemporaryDir photos;
        QTemporaryDir store;
        QVERIFY(photos.isValid() && store.isValid());
        sim_process sim;
        QStringList arguments = sim_arguments(address, camera_type_single);
        arguments << QStringLiteral("--platform-port") << QString::number(platform_port)
                  << QStringLiteral("--platform-store") << store.path() << QStringLiteral("--platform-refuse-uploads");
        const QString error = sim.start(arguments);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QTRY_VERIFY_WITH_TIMEOUT(sim.count(QStringLiteral("platform ready")) == 1, 10000);
        write_station_settings(address, broker.address(), broker.port(), true);
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), photos.path());
        const QString blocker = QDir(photos.path()).filePath(QStringLiteral("failImgs"));
        {
            QFile in_the_way(blocker);
            QVERIFY(in_the_way.open(QIODevice::WriteOnly));
        }

        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.ui->tabWidget->setCurrentWidget(w.upload_page);
        const QString login = log_in_and_pick_storage(w.upload_page, address, platform_port);
        QVERIFY2(login.isEmpty(), qPrintable(login));

        QVERIFY(connect_and_wait_for_live(w, recorder));
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QSignalSpy queued(live, &realtime_view::signal_img_path);
        QTest::mouseClick(live->capture_button, Qt::LeftButton);
        QCOMPARE(queued.size(), 1);
        const QString photo = queued.first().first().toString();

        // Two refusals, and the photo is still in the queue file after each.
        QTRY_VERIFY_WITH_TIMEOUT(sim.count(QStringLiteral("platform upload refused")) >= 2
                                     || read_file(upload_thread::queue_file_path()).isEmpty(),
                                 30000);
        QVERIFY2(read_file(upload_thread::queue_file_path()).contains(photo.toUtf8()),
                 read_file(upload_thread::queue_file_path()).constData());
        QVERIFY(is_whole_jpeg(read_file(photo)));

        // The way is free: the next refusal leaves a copy in "failImgs" and the queue empties.
        QVERIFY(QFile::remove(blocker));
        const QString kept = QDir(blocker).filePath(QFileInfo(photo).fileName());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(kept).isFile(), 30000);
        QCOMPARE(read_file(kept), read_file(photo));
        QTRY_VERIFY_WITH_TIMEOUT(!read_file(upload_thread::queue_file_path()).contains(photo.toUtf8()), 10000);
    }

private:
    log_recorder recorder;
};

QTEST_MAIN(test_program_promises)
#include "test_program_promises.moc"
