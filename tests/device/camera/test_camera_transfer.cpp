#include "camera_sim_fixture.h"

#include "camera/http_camera.h"

#include <varnak/camera_settings.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Snapshots and stored-file downloads from the simulator's camera, with the progress dialog of a
// widget program (offscreen).
namespace
{
const QString address = QStringLiteral("127.0.0.23");

QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}
} // namespace

class test_camera_transfer : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<camera_sim> sim;

private Q_SLOTS:
    void init()
    {
        sim = std::make_unique<camera_sim>(address);
        QVERIFY2(sim->started, qPrintable(sim->server.error_text()));
    }

    void cleanup() { sim.reset(); }

    void snapshot_saved_as_time_stamped_jpeg()
    {
        QTemporaryDir dir;
        camera_settings camera(address, QStringLiteral("8080"));
        const QDateTime before = QDateTime::currentDateTime();
        const QString path = camera.shot_and_savefile(dir.path());
        const QDateTime after = QDateTime::currentDateTime();

        QVERIFY(!path.isEmpty());
        const QFileInfo info(path);
        QCOMPARE(info.absolutePath(), QDir(dir.path()).absolutePath());
        QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d\\.jpg$").match(info.fileName()).hasMatch(),
                 qPrintable(info.fileName()));
        const QDateTime stamp = QDateTime::fromString(info.completeBaseName(), "yyyy-MM-dd_HH-mm-ss");
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
        const QImage picture(path);
        QCOMPARE(picture.size(), QSize(640, 360));
        QCOMPARE(sim->last_target(), QStringLiteral("80 /cgi-bin/snapshot.cgi?"));
    }

    // The error of a failed snapshot belongs to that request only.
    void failed_snapshot_then_good_one()
    {
        QTemporaryDir dir;
        camera_settings camera(address, QStringLiteral("8080"));
        sim->server.set_answer("/cgi-bin/snapshot.cgi", "Error\r\n", 500);
        QCOMPARE(camera.shot_and_savefile(dir.path()), QString());
        QVERIFY2(QDir(dir.path()).entryList(QDir::Files).isEmpty(), "no half file left behind");

        sim->server.clear_answers();
        const QString path = camera.shot_and_savefile(dir.path());
        QVERIFY(!path.isEmpty());
        QVERIFY(!QImage(path).isNull());
    }

    // Photos taken within one second keep their own files: the later one gets a counter.
    void snapshots_in_one_second_keep_both()
    {
        QTemporaryDir dir;
        // The names this second and the next one would get are taken already, so the test does not
        // depend on where the second boundary falls.
        const QDateTime now = QDateTime::currentDateTime();
        QStringList taken;
        for (const QDateTime &t : {now, now.addSecs(1)}) {
            const QString name = t.toString("yyyy-MM-dd_HH-mm-ss") + ".jpg";
            QFile older(dir.filePath(name));
            QVERIFY(older.open(QIODevice::WriteOnly));
            older.write("older photo");
            taken << name;
        }
        camera_settings camera(address, QStringLiteral("8080"));
        const QString first = camera.shot_and_savefile(dir.path());
        const QString second = camera.shot_and_savefile(dir.path());
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        for (const QString &path : {first, second}) {
            QVERIFY2(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d_[12]\\.jpg$")
                         .match(QFileInfo(path).fileName())
                         .hasMatch(),
                     qPrintable(path));
            QCOMPARE(QImage(path).size(), QSize(640, 360));
        }
        for (const QString &name : taken)
            QCOMPARE(read_all(dir.filePath(name)), QByteArray("older photo"));
    }

    // A snapshot with nowhere to go is a failure, not a path to a file that does not exist.
    void snapshot_into_a_missing_folder()
    {
        QTemporaryDir dir;
        camera_settings camera(address, QStringLiteral("8080"));
        sim->server.clear_requests();
        QCOMPARE(camera.shot_and_savefile(dir.filePath("no/such/folder")), QString());
        QVERIFY(sim->server.answered_targets().isEmpty());
    }

    // A file fetched again replaces the older, longer file whole.
    void download_over_an_existing_longer_file()
    {
        QTemporaryDir dir;
        const QString camera_path = QStringLiteral("/mnt/sd/2020-01-01/001/jpg/10.05.00[M][0@0][0].jpg");
        const QString local = dir.path() + "/10.05.00[M][0@0][0].jpg";
        QFile old(local);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(200000, 'x'));
        old.close();

        camera_settings camera(address, QStringLiteral("8080"));
        QVERIFY(camera.download_file(camera_path, dir.path()));
        QCOMPARE(read_all(local), sim->store.read(camera_path, 0, sim->store.size_of(camera_path)));
    }

    void search_and_download_several_files()
    {
        QTemporaryDir dir;
        camera_settings camera(address, QStringLiteral("8080"));
        const int handle = camera.create_handle();
        QVERIFY(handle > 0);
        QVERIFY(camera.set_start_find(handle, "0", "jpg", "2020-01-01 00:00:00", "2020-01-02 23:59:59"));
        const QStringList photos = camera.find_file_id(handle);
        QCOMPARE(photos.size(), 4);
        QVERIFY(photos.first().endsWith('\r')); // as the camera sends it; the download copes

        QVERIFY(camera.set_start_find(handle, "0", "mp4", "2020-01-01 00:00:00", "2020-01-01 23:59:59"));
        const QStringList clips = camera.find_file_id(handle);
        QCOMPARE(clips.size(), 1);

        for (const QString &path : photos + clips) {
            QVERIFY(camera.download_file(path, dir.path()));
            const QString camera_path = path.trimmed();
            const QString local = dir.path() + '/' + camera_path.section('/', -1);
            QCOMPARE(sim->last_target(), "80 /cgi-bin/RPC_Loadfile" + camera_path);
            QCOMPARE(read_all(local), sim->store.read(camera_path, 0, sim->store.size_of(camera_path)));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 5);
        QVERIFY(!QImage(dir.path() + "/10.05.00[M][0@0][0].jpg").isNull());
    }

    void missing_file_leaves_nothing()
    {
        QTemporaryDir dir;
        camera_settings camera(address, QStringLiteral("8080"));
        QVERIFY(!camera.download_file("/mnt/sd/none.mp4", dir.path()));
        QVERIFY(!QFile::exists(dir.path() + "/none.mp4"));
    }

    // Silence ends a transfer; progress, however slow, keeps it going.
    void stall_time_out_counts_from_the_last_byte()
    {
        QTemporaryDir dir;
        const QString path = QStringLiteral("/mnt/sd/2020-01-03/001/dav/slow.mp4");
        const qint64 size = 512 * 1024;
        sim->store.add_clip(path, QDateTime(QDate(2020, 1, 3), QTime(7, 0)), QDateTime(QDate(2020, 1, 3), QTime(7, 5)),
                            size);
        const QString url = "http://" + address + "/cgi-bin/RPC_Loadfile" + path;
        http_camera http;
        http.setStallTimeout(1000);

        // Three seconds of transfer, never a second without a byte.
        sim->server.set_transfer_rate(size / 3);
        QVERIFY(http.downloadFile(url, dir.path()));
        QCOMPARE(QFileInfo(dir.filePath("slow.mp4")).size(), size);

        sim->server.set_transfer_rate(0);
        sim->server.set_stall_after(size / 2);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!http.downloadFile(url, dir.path()));
        QVERIFY2(clock.elapsed() >= 1000 && clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        // The whole copy from the first transfer stays; nothing of the failed one is left.
        QCOMPARE(QFileInfo(dir.filePath("slow.mp4")).size(), size);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"slow.mp4"});
    }

    // The camera stops in the middle of a stored file: the window keeps running, and the download
    // reports failure 30 s after the last byte, leaving no file.
    void camera_that_stops_sending()
    {
        QTemporaryDir dir;
        const QString path = QStringLiteral("/mnt/sd/2020-01-03/001/dav/stuck.mp4");
        const qint64 size = 2 * 1024 * 1024;
        sim->store.add_clip(path, QDateTime(QDate(2020, 1, 3), QTime(6, 0)), QDateTime(QDate(2020, 1, 3), QTime(6, 5)),
                            size);
        sim->server.set_stall_after(size / 2);
        camera_settings camera(address, QStringLiteral("8080"));

        int ticks = 0;
        qint64 longest_gap = 0;
        QElapsedTimer since_tick;
        since_tick.start();
        QTimer window;
        connect(&window, &QTimer::timeout, [&] {
            ++ticks;
            longest_gap = qMax(longest_gap, since_tick.restart());
        });
        window.start(100);

        QElapsedTimer clock;
        clock.start();
        const bool ok = camera.download_file(path, dir.path());
        const qint64 ms = clock.elapsed();
        window.stop();
        qInfo("stalled download gave up after %lld ms; window ticks %d, longest gap %lld ms", ms, ticks, longest_gap);
        QVERIFY(!ok);
        // 30 s after the last byte; the first half of the file and a late timer under load come on top.
        QVERIFY2(ms >= 30000 && ms < 35000, qPrintable(QString::number(ms)));
        // The window's loop keeps running throughout: a blocked loop would show the whole 30 s as one
        // gap. A loaded machine may delay some ticks and skip others, not most of them.
        QVERIFY2(longest_gap < 5000, qPrintable(QString::number(longest_gap)));
        QVERIFY2(ticks > ms / 100 / 3, qPrintable(QString::number(ticks)));
        QVERIFY(!QFile::exists(dir.filePath("stuck.mp4")));
    }

    // A snapshot asked for from an event while a download waits must not take that download over.
    void snapshot_during_a_download_is_refused()
    {
        QTemporaryDir dir;
        const QString path = QStringLiteral("/mnt/sd/2020-01-03/001/dav/mid.mp4");
        const qint64 size = 1024 * 1024;
        sim->store.add_clip(path, QDateTime(QDate(2020, 1, 3), QTime(8, 0)), QDateTime(QDate(2020, 1, 3), QTime(8, 5)),
                            size);
        sim->server.set_transfer_rate(2 * 1024 * 1024);
        camera_settings camera(address, QStringLiteral("8080"));
        QString snapshot = QStringLiteral("<not run>");
        QTimer::singleShot(150, [&] { snapshot = camera.shot_and_savefile(dir.path()); });
        QVERIFY(camera.download_file(path, dir.path()));

        QCOMPARE(snapshot, QString());
        QCOMPARE(read_all(dir.path() + "/mid.mp4"), media_store::clip_bytes(path, 0, size));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"mid.mp4"});
    }

    void large_download_shows_progress_and_can_be_cancelled()
    {
        QTemporaryDir dir;
        const QString path = QStringLiteral("/mnt/sd/2020-01-03/001/dav/long.mp4");
        const qint64 size = 8 * 1024 * 1024;
        sim->store.add_clip(path, QDateTime(QDate(2020, 1, 3), QTime(9, 0)), QDateTime(QDate(2020, 1, 3), QTime(9, 30)),
                            size);
        sim->server.set_transfer_rate(2 * 1024 * 1024); // four seconds for the whole file

        http_camera http;
        QProgressDialog *dialog = http.progressDialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->isVisible());

        int seen_maximum = 0;
        int seen_value = 0;
        QTimer watcher;
        watcher.setInterval(20);
        connect(&watcher, &QTimer::timeout, [&] {
            if (!dialog->isVisible() || dialog->value() <= 0)
                return;
            seen_maximum = dialog->maximum();
            seen_value = dialog->value();
            watcher.stop();
            QPushButton *cancel = dialog->findChild<QPushButton *>();
            QVERIFY(cancel);
            QTest::mouseClick(cancel, Qt::LeftButton);
        });
        watcher.start();

        QElapsedTimer clock;
        clock.start();
        QVERIFY(!http.downloadFile("http://" + address + "/cgi-bin/RPC_Loadfile" + path, dir.path()));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(qint64(seen_maximum), size);
        QVERIFY(seen_value > 0 && seen_value < size);
        QVERIFY2(!QFile::exists(dir.path() + "/long.mp4"), "a cut-off file must not look downloaded");
        QTRY_COMPARE(sim->server.aborted_transfers(), 1);
        QTRY_VERIFY(http.findChildren<QNetworkReply *>().isEmpty());

        // The client is ready for the next transfer, which runs to the end and closes the dialog.
        sim->server.set_transfer_rate(0);
        QVERIFY(http.downloadFile("http://" + address + "/cgi-bin/RPC_Loadfile" + path, dir.path()));
        QCOMPARE(QFileInfo(dir.path() + "/long.mp4").size(), size);
        QCOMPARE(read_all(dir.path() + "/long.mp4").right(4096), media_store::clip_bytes(path, size - 4096, 4096));
        QTRY_VERIFY(!dialog->isVisible());
    }
};

QTEST_MAIN(test_camera_transfer)
#include "test_camera_transfer.moc"
