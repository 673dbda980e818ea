#include "camera_sim_fixture.h"
#include "log_recorder.h"
#include "resident_memory.h"

#include "camera/http_camera.h"

#include <varnak/camera_settings.h>

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

// A camera that answers without end, announces 8 GiB, or sends a byte a second: every kind of
// request gives up with failure in bounded time, leaves no file, says why in the log, and the
// process's resident memory stays flat. The same client then works again against a sane camera.
namespace
{
const QString address = QStringLiteral("127.0.25.1");
} // namespace

class test_camera_bounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { recorder.install(); }

    void hostile_camera_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("logged");
        QTest::addColumn<int>("limit_ms"); // about 3x what was measured, at least 10 s
        const QString identity = QStringLiteral("identity");
        const QString snapshot = QStringLiteral("snapshot");
        const QString file = QStringLiteral("stored file");
        // The identity request waits 500 ms at most: on a busy machine the endless answer may not pass
        // 1 MiB by then, and the time-out ends it first. Either way it fails at once and stays small.
        QTest::newRow("identity, endless") << identity << int(hostile_answer::endless)
                                           << "camera answer (over 1 MiB|not complete after 500 ms): request given up"
                                           << 10000;
        QTest::newRow("identity, huge") << identity << int(hostile_answer::huge)
                                        << "camera answer over 1 MiB: request given up" << 10000;
        QTest::newRow("identity, slow") << identity << int(hostile_answer::slow)
                                        << "camera answer not complete after 500 ms" << 10000;
        QTest::newRow("snapshot, endless") << snapshot << int(hostile_answer::endless)
                                           << "camera file over 32 MiB: download given up" << 30000;
        QTest::newRow("snapshot, huge") << snapshot << int(hostile_answer::huge)
                                        << "camera file over 32 MiB: download given up" << 10000;
        QTest::newRow("snapshot, slow") << snapshot << int(hostile_answer::slow)
                                        << "camera snapshot not complete after 10 s" << 30000;
        QTest::newRow("stored file, endless") << file << int(hostile_answer::endless)
                                              << "camera file over 16 MiB: download given up" << 30000;
        QTest::newRow("stored file, huge") << file << int(hostile_answer::huge)
                                           << "camera file over 16 MiB: download given up" << 10000;
        QTest::newRow("stored file, slow") << file << int(hostile_answer::slow)
                                           << "camera sent under 4096 bytes in 2000 ms: download given up" << 10000;
    }

    void hostile_camera()
    {
        QFETCH(QString, request);
        QFETCH(int, mode);
        QFETCH(QString, logged);
        QFETCH(int, limit_ms);
        camera_sim sim(address);
        QVERIFY2(sim.started, qPrintable(sim.server.error_text()));
        QTemporaryDir dir;
        const QString stored = QStringLiteral("/mnt/sd/2020-01-01/001/jpg/10.00.00[M][0@0][0].jpg");
        const QString stored_name = stored.section('/', -1);
        // A good copy from earlier must survive a failed fetch of the same file.
        {
            QFile earlier(dir.filePath(stored_name));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier copy");
        }
        const QString key = request == QLatin1String("identity") ? QStringLiteral("/cgi-bin/magicBox.cgi?action=getSystemInfo")
            : request == QLatin1String("snapshot")               ? QStringLiteral("/cgi-bin/snapshot.cgi")
                                                                  : QStringLiteral("/cgi-bin/RPC_Loadfile") + stored;
        sim.server.set_hostile(hostile_answer::mode(mode), key);

        camera_settings camera(address, QStringLiteral("8080"));
        http_camera http;
        http.setStallTimeout(2000);
        http.setFileLimit(16 * 1024 * 1024);
        const QString file_url = "http://" + address + "/cgi-bin/RPC_Loadfile" + stored;
        const QString snapshot_url = "http://" + address + "/cgi-bin/snapshot.cgi?";
        recorder.take();

        resident_memory memory;
        const qint64 before = resident_memory::now_bytes();
        QElapsedTimer clock;
        clock.start();
        bool failed = false;
        if (request == QLatin1String("identity"))
            failed = camera.get_dev_id().isEmpty();
        else if (request == QLatin1String("snapshot"))
            failed = http.downloadSnapshot(snapshot_url, dir.path()).isEmpty();
        else
            failed = !http.downloadFile(file_url, dir.path());
        const qint64 ms = clock.elapsed();
        const qint64 peak = memory.peak();
        const QString said = recorder.take();
        qInfo("%s: gave up after %lld ms; resident %lld MB before, peak %lld MB", QTest::currentDataTag(), ms,
              before >> 20, peak >> 20);

        QVERIFY(failed);
        QVERIFY2(ms < limit_ms, qPrintable(QString::number(ms)));
        QVERIFY2(peak - before < 100 * 1024 * 1024, qPrintable(QString::number((peak - before) >> 20)));
        QVERIFY2(said.contains(QRegularExpression(logged)), qPrintable(said));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{stored_name});
        QFile earlier(dir.filePath(stored_name));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("earlier copy"));

        // The camera behaves again: the same clients get their answers.
        sim.server.set_hostile(hostile_answer::off);
        QCOMPARE(camera.get_dev_id().trimmed(), QStringLiteral("JQV30T-IPC"));
        QVERIFY(!http.downloadSnapshot(snapshot_url, dir.path()).isEmpty());
        QVERIFY(http.downloadFile(file_url, dir.path()));
        QCOMPARE(QFileInfo(dir.filePath(stored_name)).size(), sim.store.size_of(stored));
    }

private:
    log_recorder recorder;
};

QTEST_MAIN(test_camera_bounds)
#include "test_camera_bounds.moc"
