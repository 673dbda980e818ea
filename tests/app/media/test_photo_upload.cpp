/*
 * Runs upload_photo against a simulated platform that is created fresh for each test, then checks
 * the returned code and what the simulated server recorded: block sizes, send count, whether the
 * stream was stopped, and the stored bytes. init logs in and picks a storage target, and cleanup
 * closes that session before the simulator is destroyed. outcomes is driven by a table: each row
 * sets the server's resend count, stream refusal and closing-block code before uploading. Two more
 * tests cover a file that opens but cannot be read, and the pauses of the default pacing.
 */
#include "photo_upload.h"
#include "platform_fixture.h"

#include <QtTest>

// Uploading one photo against the simulator's platform: blocks, resends, the closing block and
// every way it can fail.
namespace
{
const QString address = QStringLiteral("127.0.8.20");

// Returns an empty string if the file cannot be opened or is written short, so a failed setup
// shows up as a bad path rather than passing silently.
QString write_file(const QTemporaryDir &dir, const QString &name, const QByteArray &content)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

// Deterministic content: byte i is (i*31 + seed*7) & 0xff; for example, i=1 and seed=2 give 45.
// outcomes passes the size as the seed.
QByteArray photo_bytes(int size, int seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + seed * 7) & 0xff);
    return bytes;
}

// Short pauses: what these tests look at is what is sent, not how long the client waits.
upload_pacing quick()
{
    // All pauses are zero except resend_ms, which is kept at 1 ms.
    upload_pacing pacing;
    pacing.block_ms = 0;
    pacing.resend_ms = 1;
    pacing.final_ms = 0;
    return pacing;
}
} // namespace

class test_photo_upload : public QObject
{
    Q_OBJECT

private:
    // Owned per test so that each data row starts with an empty record of streams and stored
    // files.
    std::unique_ptr<platform_sim> sim;
    // Filled through the out-pointer of login_and_pick_storage and closed in cleanup.
    C7HANDLE session = nullptr;
    C7HANDLE target = nullptr;

private Q_SLOTS:
    void init()
    {
        sim = std::make_unique<platform_sim>(address);
        // On failure, the message is the server's own error text.
        QVERIFY2(sim->started, qPrintable(sim->server.error_text()));
        target = sim->login_and_pick_storage(&session);
        QVERIFY(target);
    }

    void cleanup()
    {
        // The session is closed while the simulator still exists, and only then is the simulator
        // destroyed.
        C7_Close(session);
        session = nullptr;
        sim.reset();
    }

    void outcomes_data()
    {
        QTest::addColumn<int>("size");        // -1: no file at all
        QTest::addColumn<int>("resend");      // blocks answered 28673 (-1: every one)
        QTest::addColumn<bool>("refuse");
        QTest::addColumn<int>("final_code");
        QTest::addColumn<int>("result");
        // Sizes of the blocks the server accepted, in order, with the empty closing block recorded
        // as 0.
        QTest::addColumn<QList<int>>("blocks");
        // Every send the server saw, resends included.
        QTest::addColumn<int>("sends");
        QTest::addColumn<QList<int>>("progress");

        // 5000 bytes fit one block, followed by the empty closing block, which makes 2 sends.
        // Progress is reported as 100 after each of them.
        QTest::newRow("exactly one block") << 5000 << 0 << false << 0 << 0 << QList<int>{5000, 0} << 2
                                           << QList<int>{100, 100};
        // The file is split into 5000 + 5000 + 2345 bytes plus the closing block. Progress is
        // 5000*100/12345 = 40, then 10000*100/12345 = 81, then 100 twice.
        QTest::newRow("three blocks") << 12345 << 0 << false << 0 << 0 << QList<int>{5000, 5000, 2345, 0} << 4
                                      << QList<int>{40, 81, 100, 100};
        // The first block is sent three times (two resends, then accepted), then 1000 bytes, then
        // the closing block, for 5 sends. Only accepted blocks report progress: 5000*100/6000 =
        // 83.
        QTest::newRow("resend twice, then taken") << 6000 << 2 << false << 0 << 0 << QList<int>{5000, 1000, 0} << 5
                                                  << QList<int>{83, 100, 100};
        // No block is ever accepted. The first block is sent 101 times before the upload gives up
        // with -3, and no progress is reported.
        QTest::newRow("resend every time") << 6000 << -1 << false << 0 << -3 << QList<int>{} << 101 << QList<int>{};
        // The data block is accepted, which reports 100, but the closing block is answered with a
        // code other than 0. The result is -3 and no second 100 is reported.
        QTest::newRow("closing block refused") << 300 << 0 << false << 28933 << -3 << QList<int>{300, 0} << 2
                                               << QList<int>{100};
        QTest::newRow("stream refused") << 300 << 0 << true << 0 << -2 << QList<int>{} << 0 << QList<int>{};
        // Both a missing file and an empty one return -1 before any stream is opened.
        QTest::newRow("missing file") << -1 << 0 << false << 0 << -1 << QList<int>{} << 0 << QList<int>{};
        QTest::newRow("empty file") << 0 << 0 << false << 0 << -1 << QList<int>{} << 0 << QList<int>{};
    }

    void outcomes()
    {
        QFETCH(int, size);
        QFETCH(int, resend);
        QFETCH(bool, refuse);
        QFETCH(int, final_code);
        QFETCH(int, result);
        QFETCH(QList<int>, blocks);
        QFETCH(int, sends);
        QFETCH(QList<int>, progress);

        QTemporaryDir dir;
        // qMax turns the missing-file row (-1) into empty content, and the same size serves as the
        // seed.
        const QByteArray content = photo_bytes(qMax(size, 0), size);
        // For size -1 the path lies inside the temporary directory but is never written.
        const QString path = size < 0 ? dir.filePath(QStringLiteral("gone.jpg"))
                                      : write_file(dir, QStringLiteral("photo.jpg"), content);
        sim->server.set_resend(resend);
        sim->server.set_refuse_streams(refuse);
        sim->server.set_final_code(final_code);

        QList<int> seen;
        // A null final argument is accepted. Progress values are collected in the order they are
        // reported.
        const int got = upload_photo(session, target, path, upload_flavour::worker, quick(),
                                     [&](int percent) { seen << percent; }, nullptr);
        QCOMPARE(got, result);
        QCOMPARE(seen, progress);
        const auto streams = sim->server.streams();
        // The -1 and -2 rows fail before a stream is recorded, so there is nothing more to
        // compare.
        if (result == -1 || result == -2) {
            QVERIFY(streams.isEmpty());
            return;
        }
        QCOMPARE(streams.size(), 1);
        QCOMPARE(streams[0].blocks, blocks);
        QCOMPARE(streams[0].sends, sends);
        QVERIFY2(streams[0].stopped, "every stream is stopped, also after a failure");
        // Only a 0 result leaves a stored file, and its bytes must equal the upload; any other
        // result leaves the server with no files.
        if (result == 0)
            QCOMPARE(sim->stored(0), content);
        else
            QVERIFY(sim->server.stored_files().isEmpty());
    }

    // A file that opens but cannot be read is a failure, not an empty photo that "arrived".
    void read_error_is_not_end_of_file()
    {
        // On Linux this opens for reading, but a read from its start fails. If it cannot even be
        // opened here, the test is skipped.
        QFile probe(QStringLiteral("/proc/self/mem"));
        if (!probe.open(QIODevice::ReadOnly))
            QSKIP("no /proc/self/mem here");
        probe.close();
        const int got = upload_photo(session, target, QStringLiteral("/proc/self/mem"), upload_flavour::dialog,
                                     quick(), nullptr, nullptr);
        // A stream is opened, but no block is sent, not even the closing one.
        QCOMPARE(got, -3);
        QCOMPARE(sim->server.streams().size(), 1);
        QCOMPARE(sim->server.streams()[0].blocks, QList<int>{});
        QVERIFY(sim->server.stored_files().isEmpty());
    }

    // The pauses as the platform's client keeps them: one resend pause per resend, one second
    // before the stream is stopped.
    void resends_pause_between_sends()
    {
        QTemporaryDir dir;
        const QString path = write_file(dir, QStringLiteral("p.jpg"), photo_bytes(100, 1));
        sim->server.set_resend(3);
        QElapsedTimer clock;
        clock.start();
        // Default pacing, so the real pauses apply.
        QCOMPARE(upload_photo(session, target, path, upload_flavour::dialog, upload_pacing(), nullptr, nullptr), 0);
        // Three resend pauses of 100 ms plus the 1000 ms before the stop give at least 1300 ms.
        QVERIFY2(clock.elapsed() >= 3 * 100 + 1000, qPrintable(QString::number(clock.elapsed())));
        // The 100-byte block is sent 4 times (3 resends, then accepted), plus the closing block,
        // for 5 sends.
        QCOMPARE(sim->server.streams()[0].sends, 5);
    }
};

// No widgets are used, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(test_photo_upload)
#include "test_photo_upload.moc"
