/*
 * Tests upload_thread and its queue file against a simulated platform: where the files live, how
 * the queue is read at construction, uploads once a target is set, failures, logout in the middle
 * of an upload, and a queue that must survive a child process being killed. initTestCase points
 * SERVERSAVEPATH at a temporary directory, which is where the fail folder goes. init removes the
 * queue file and the fail folder before each test. updateUploadProgress reports (done, total), and
 * uploadProgress reports (path, percent). Both are recorded with spies.
 */
#include "app_settings.h"
#include "platform_fixture.h"
#include "upload_thread.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

// The upload worker and its queue file against the simulator's platform, and the queue surviving
// a kill -9 of the program that owns it.
namespace
{
const QString address = QStringLiteral("127.0.8.30");
// The crash test runs its simulator on an address of its own.
const QString crash_address = QStringLiteral("127.0.8.31");

QByteArray photo_bytes(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 13 + seed * 101 + (i >> 8) * seed) & 0xff);
    return bytes;
}

// Creates parent folders first. Returns an empty string on failure.
QString write_file(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // "<missing>" keeps a missing file distinct from an empty one, which the clear_queue check
    // relies on.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList queue_file_lines()
{
    // Blank lines are skipped, so an empty or missing queue gives an empty list.
    return QString::fromUtf8(read_file(upload_thread::queue_file_path())).split(QLatin1Char('\n'),
                                                                                Qt::SkipEmptyParts);
}

// A set, so a photo stored twice after a resend counts once.
QSet<QByteArray> stored_contents(const platform_sim &sim)
{
    QSet<QByteArray> contents;
    for (const QString &path : sim.server.stored_files())
        contents.insert(read_file(path));
    return contents;
}
} // namespace

class test_upload_thread : public QObject
{
    Q_OBJECT

private:
    // Lives for the whole test case, because the saved setting points into it.
    QTemporaryDir save_dir;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setApplicationName(QStringLiteral("tervane"));
        // The fail folder is built from this path, as the next test checks.
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH"), save_dir.path());
    }

    void init()
    {
        QFile::remove(upload_thread::queue_file_path());
        QDir(upload_thread::fail_folder()).removeRecursively();
    }

    void queue_file_lives_in_the_data_folder()
    {
        QCOMPARE(upload_thread::queue_file_path(),
                 QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath("imgList.txt"));
        QCOMPARE(upload_thread::fail_folder(), QDir(save_dir.path()).filePath("failImgs"));
    }

    void queue_file_read_at_start()
    {
        {
            upload_thread fresh;
            QVERIFY(!fresh.interrupted());
            QVERIFY(fresh.queued().isEmpty());
        }
        // Covers short entries, a CRLF ending, blank and whitespace lines, and a UTF-8 path. The
        // expected list shows that only "abcd", "/x/y.jpg" and "/p/照片.jpg" are kept.
        write_file(upload_thread::queue_file_path(), "a\nabc\nabcd\r\n/x/y.jpg\n\n  \n/p/照片.jpg\n");
        upload_thread worker;
        // A queue file with entries makes the new worker report an interrupted upload.
        QVERIFY(worker.interrupted());
        QCOMPARE(worker.queued(), (QStringList{"abcd", "/x/y.jpg", "/p/照片.jpg"}));

        worker.clear_queue();
        QVERIFY(worker.queued().isEmpty());
        // Clearing leaves an empty file rather than deleting it.
        QCOMPARE(read_file(upload_thread::queue_file_path()), QByteArray());
    }

    void photos_uploaded_counted_and_removed_from_the_file()
    {
        platform_sim sim(address);
        QVERIFY(sim.started);
        QTemporaryDir dir;
        const QString first = write_file(dir.filePath("1.jpg"), photo_bytes(7000, 1));
        const QString second = write_file(dir.filePath("11.jpg"), photo_bytes(3000, 2));

        upload_thread worker;
        QSignalSpy counters(&worker, &upload_thread::updateUploadProgress);
        QSignalSpy progress(&worker, &upload_thread::uploadProgress);
        worker.slotInsertQueueImgpath(first);
        // Neither the empty path nor the whitespace-only path is queued or written to the file.
        worker.slotInsertQueueImgpath(QString());   // an empty path is no photo
        worker.slotInsertQueueImgpath(QStringLiteral("   "));
        worker.slotInsertQueueImgpath(second);
        // Queued paths reach the file before the thread has even started.
        QCOMPARE(queue_file_lines(), (QStringList{first, second}));
        worker.start();
        QTest::qWait(300);
        QVERIFY2(sim.server.streams().isEmpty(), "nothing goes before a target is chosen");

        C7HANDLE session = nullptr;
        C7HANDLE target = sim.login_and_pick_storage(&session);
        QVERIFY(target);
        // Setting the target is what lets the queued photos go.
        worker.set_target(session, target);
        QTRY_COMPARE_WITH_TIMEOUT(counters.size(), 4, 30000);
        // Each insert reports (0, total) with the total growing, then each upload that finishes
        // reports (done, 2).
        const QList<QList<int>> expected{{0, 1}, {0, 2}, {1, 2}, {2, 2}};
        for (int i = 0; i < 4; ++i)
            QCOMPARE((QList<int>{counters[i][0].toInt(), counters[i][1].toInt()}), expected[i]);
        QTRY_VERIFY(worker.queued().isEmpty());
        QTRY_COMPARE(queue_file_lines(), QStringList());
        QCOMPARE(sim.stored(0), photo_bytes(7000, 1));
        QCOMPARE(sim.stored(1), photo_bytes(3000, 2));
        QCOMPARE(progress.first()[0].toString(), first);
        // The first report after a 5000-byte block of the 7000-byte photo: 5000*100/7000 = 71.
        QCOMPARE(progress.first()[1].toInt(), 5000 * 100 / 7000);
        QCOMPARE(progress.last()[1].toInt(), 100);
        // Clears the target before the session is closed.
        worker.clear_target();
        QCOMPARE(C7_Close(session), C7_OK);
    }

    void failures_leave_the_queue_and_keep_a_copy()
    {
        platform_sim sim(address);
        QVERIFY(sim.started);
        QTemporaryDir dir;
        const QString refused = write_file(dir.filePath("refused.jpg"), photo_bytes(2000, 3));
        const QString missing = dir.filePath("missing.jpg");
        // Every stream is refused, so the existing photo fails with -2 and the missing one with
        // -1.
        sim.server.set_refuse_streams(true);

        upload_thread worker;
        QSignalSpy progress(&worker, &upload_thread::uploadProgress);
        C7HANDLE session = nullptr;
        C7HANDLE target = sim.login_and_pick_storage(&session);
        worker.set_target(session, target);
        worker.start();
        worker.slotInsertQueueImgpath(refused);
        worker.slotInsertQueueImgpath(missing);
        QTRY_VERIFY_WITH_TIMEOUT(worker.queued().isEmpty(), 20000);
        QTRY_COMPARE(queue_file_lines(), QStringList());
        QCOMPARE(progress.size(), 2);
        QCOMPARE(progress[0], (QList<QVariant>{refused, -2}));
        QCOMPARE(progress[1], (QList<QVariant>{missing, -1}));
        const QDir failed(upload_thread::fail_folder());
        // Only the refused photo is copied into the fail folder, byte for byte. The missing one
        // has nothing to copy.
        QCOMPARE(failed.entryList(QDir::Files), QStringList{"refused.jpg"});
        QCOMPARE(read_file(failed.filePath("refused.jpg")), photo_bytes(2000, 3));
        worker.clear_target();
        C7_Close(session);
    }

    // Logout while a photo is on its way: it is stopped at a block, stays queued, nothing lands in
    // "failImgs", and the next login sends it whole.
    void logout_keeps_the_photo_queued()
    {
        platform_sim sim(address);
        QVERIFY(sim.started);
        // A 200 ms delay per block makes the 60000-byte photo take long enough to be interrupted.
        sim.server.set_block_delay(200);
        QTemporaryDir dir;
        const QByteArray content = photo_bytes(60000, 4);
        const QString photo = write_file(dir.filePath("big.jpg"), content);

        upload_thread worker;
        QSignalSpy progress(&worker, &upload_thread::uploadProgress);
        C7HANDLE session = nullptr;
        C7HANDLE target = sim.login_and_pick_storage(&session);
        worker.set_target(session, target);
        worker.start();
        worker.slotInsertQueueImgpath(photo);
        QTRY_VERIFY_WITH_TIMEOUT(progress.size() >= 1, 20000);
        QElapsedTimer clock;
        clock.start();
        worker.clear_target();
        // Clearing the target must return within 5 seconds, even in the middle of a block.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(C7_Close(session), C7_OK);
        QCOMPARE(worker.queued(), QStringList{photo});
        QCOMPARE(queue_file_lines(), QStringList{photo});
        QVERIFY(!QDir(upload_thread::fail_folder()).exists()
                || QDir(upload_thread::fail_folder()).entryList(QDir::Files).isEmpty());
        QVERIFY(sim.server.stored_files().isEmpty());
        // Only non-negative progress was reported before the stop.
        for (const QVariantList &report : progress)
            QVERIFY2(report[1].toInt() >= 0, "a stopped upload is not reported as failed");

        sim.server.set_block_delay(0);
        // After a new login and target, the same photo is sent whole and its stored bytes match.
        target = sim.login_and_pick_storage(&session);
        worker.set_target(session, target);
        QTRY_VERIFY_WITH_TIMEOUT(worker.queued().isEmpty(), 30000);
        QCOMPARE(sim.stored(0), content);
        worker.clear_target();
        C7_Close(session);
    }

    // kill -9 in the middle of a batch of 20, restart, "Yes": every photo reaches the platform at
    // least once. Again with "No": the queue is emptied.
    void queue_survives_kill_9()
    {
        platform_sim sim(crash_address);
        QVERIFY(sim.started);
        QTemporaryDir dir;
        QStringList photos;
        QSet<QByteArray> contents;
        for (int i = 0; i < 20; ++i) {
            const QByteArray content = photo_bytes(9000 + i * 37, 100 + i);
            photos << write_file(dir.filePath(QStringLiteral("batch_%1.jpg").arg(i)), content);
            contents.insert(content);
        }
        // All 20 contents differ, so the final set comparison covers every photo.
        QCOMPARE(contents.size(), 20);
        const QString server = sim.address_text();

        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child program gets the server address, a mode ("fresh", "yes" or "no"), and in fresh
        // mode the photo paths.
        child.start(QStringLiteral(UPLOAD_CHILD), QStringList{server, "fresh"} + photos);
        QVERIFY(child.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(sim.server.stored_files().size() >= 5, 90000);
        // Killed after at least 5 photos are stored, which QProcess reports as a CrashExit.
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const int stored_before = sim.server.stored_files().size();
        QVERIFY(stored_before < 20);
        const QStringList left = queue_file_lines();
        // At least the photos not yet stored must still be queued. Some stored photos may also
        // remain, and will be sent again.
        QVERIFY2(left.size() >= 20 - stored_before, qPrintable(left.join(',')));
        for (const QString &line : left)
            QVERIFY2(photos.contains(line), qPrintable(line)); // whole lines, never a torn one

        // In "yes" mode the child answers the interrupted-upload question with Yes and prints how
        // many paths it queued and how often it was asked.
        child.start(QStringLiteral(UPLOAD_CHILD), QStringList{server, "yes"});
        QVERIFY(child.waitForFinished(180000));
        const QByteArray said = child.readAllStandardOutput();
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(said.contains("queued " + QByteArray::number(left.size()) + " asked 1"), said.constData());
        QVERIFY2(said.contains("done"), said.constData());
        // Every content reached the platform at least once. Duplicates are allowed, so there may
        // be 20 or more files.
        QVERIFY(stored_contents(sim).contains(contents));
        QVERIFY(sim.server.stored_files().size() >= 20);
        QCOMPARE(queue_file_lines(), QStringList());
        qInfo("kill -9 after %d stored, %d left queued, %d files kept in the end (%d sent twice)", stored_before,
              int(left.size()), int(sim.server.stored_files().size()), int(sim.server.stored_files().size()) - 20);

        // Second crash; this time the operator says No.
        child.start(QStringLiteral(UPLOAD_CHILD), QStringList{server, "fresh"} + photos);
        QVERIFY(child.waitForStarted());
        const int before = sim.server.stored_files().size();
        // Waits for at least two more stored photos so the kill happens in the middle of the
        // batch.
        QTRY_VERIFY_WITH_TIMEOUT(sim.server.stored_files().size() >= before + 2, 90000);
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        QVERIFY(!queue_file_lines().isEmpty());
        child.start(QStringLiteral(UPLOAD_CHILD), QStringList{server, "no"});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray said_no = child.readAllStandardOutput();
        QCOMPARE(child.exitCode(), 0);
        // Answering No leaves nothing queued and an empty queue file.
        QVERIFY2(said_no.contains("queued 0 asked 1"), said_no.constData());
        QCOMPARE(queue_file_lines(), QStringList());
        upload_thread after;
        // A new worker reads the emptied file and reports no interruption.
        QVERIFY(!after.interrupted());
    }
};

QTEST_GUILESS_MAIN(test_upload_thread)
#include "test_upload_thread.moc"
