// The local video backup: fragmented MP4 from received access units (H.264 and H.265) checked with
// ffprobe and ffmpeg, a recording cut by kill -9, names, folders and the subtitle file.
#include "app_settings.h"
#include "srt_writer.h"
#include "video_backup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

#include <atomic>
#include <cstdio>
#include <thread>

#include <signal.h>

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

// One access unit as load_units returns it: `data` holds the packet's Annex-B bytes and `key`
// mirrors the demuxer's key-frame flag.
struct unit
{
    QByteArray data;
    bool key = false;
    qint64 pts_us = -1;  // from the container; -1 for a raw stream
};

// One frame at 30 fps, the rate of every fixture: 1000000 / 30 = 33333.3, truncated to whole
// microseconds.
constexpr qint64 frame_us = 33333;

// Access units as a receiver hands them over: Annex-B, one picture each, in decode order. From a raw
// H.264/H.265 file, or from an MPEG-TS file, which also carries each unit's presentation time.
QVector<unit> load_units(const QString &path, int codec_kind)
{
    QVector<unit> units;
    AVFormatContext *input = nullptr;
    const QByteArray file = QFile::encodeName(path);
    // Forces the demuxer instead of letting libavformat probe. A ".ts" file uses mpegts; otherwise
    // codec_kind 0 picks the raw h264 demuxer and any other value picks hevc.
    const char *format = path.endsWith(QLatin1String(".ts")) ? "mpegts" : codec_kind == 0 ? "h264" : "hevc";
    // If the file cannot be opened, an empty vector is returned. initTestCase then fails its count
    // of 150, and feed_until_killed exits with 3.
    if (avformat_open_input(&input, file.constData(), av_find_input_format(format), nullptr) < 0)
        return units;
    AVPacket *packet = av_packet_alloc();
    while (av_read_frame(input, packet) >= 0) {
        // Packet times are in the stream's time base and are rescaled to microseconds. For
        // example, with a 1/90000 base a pts of 3003 becomes 33366 µs.
        const AVRational base = input->streams[packet->stream_index]->time_base;
        // The packet bytes are copied into the QByteArray because av_packet_unref below releases
        // the packet's buffer. A packet without a pts gets -1, which pts_of later replaces.
        units.append({QByteArray(reinterpret_cast<const char *>(packet->data), packet->size),
                      (packet->flags & AV_PKT_FLAG_KEY) != 0,
                      packet->pts == AV_NOPTS_VALUE ? -1 : av_rescale_q(packet->pts, base, AVRational{1, 1000000})});
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&input);
    return units;
}

// Result of one external tool run. `code` stays -1 when the tool timed out or did not exit
// normally.
struct tool_run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// Runs a tool to completion, with leak reports turned off. The default timeout is 60 s; fixture
// generation passes 120 s.
tool_run run_tool(const QString &program, const QStringList &arguments, int timeout_ms = 60000)
{
    QProcess p;
    // The simulator's process-lifetime allocations would fail its exit in the sanitizer build.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    p.setProcessEnvironment(environment);
    p.start(program, arguments);
    tool_run r;
    // On timeout the process is killed and reaped so it does not outlive the test. The returned
    // result keeps code -1 and empty output.
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    // A crash maps to -1, so it can never pass a check for exit code 0.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// ffprobe's view of a recording: container, codec, duration, decoded frame count.
struct probe
{
    QString format;
    QString codec;
    double duration = -1;
    int frames = -1;
};

// `-count_frames` makes ffprobe decode the stream to fill nb_read_frames, and ffprobe's JSON gives
// these numbers as strings. A missing duration reads as 0, and a file without streams leaves
// `frames` at -1.
probe probe_file(const QString &path)
{
    const tool_run r = run_tool("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                            "format=format_name,duration:stream=codec_name,nb_read_frames", "-of",
                                            "json", path});
    probe p;
    const QJsonObject root = QJsonDocument::fromJson(r.out).object();
    p.format = root["format"].toObject()["format_name"].toString();
    p.duration = root["format"].toObject()["duration"].toString().toDouble();
    const QJsonArray streams = root["streams"].toArray();
    // Only the first stream is read; every recording and fixture here holds a single video stream.
    if (!streams.isEmpty()) {
        p.codec = streams[0].toObject()["codec_name"].toString();
        p.frames = streams[0].toObject()["nb_read_frames"].toString().toInt();
    }
    return p;
}

// Errors ffmpeg reports while decoding the whole file; empty for a clean file.
QString decode_errors(const QString &path)
{
    // The null muxer decodes every frame and discards it, so only decoding problems reach stderr
    // at the "error" level.
    const tool_run r = run_tool("ffmpeg", {"-v", "error", "-i", path, "-f", "null", "-"});
    // A nonzero exit, for example a missing file or a crash (-1), comes back as a non-empty text.
    // The caller's emptiness check therefore fails.
    if (r.code != 0)
        return QStringLiteral("exit %1: %2").arg(r.code).arg(QString::fromLocal8Bit(r.err));
    return QString::fromLocal8Bit(r.err).trimmed();
}

// The pictures of a file in display order, as checksums.
QStringList frame_hashes(const QString &path)
{
    // framemd5 writes one line per decoded frame, in output order, plus header lines starting with
    // '#'. The checksum is the last comma-separated field.
    const tool_run r = run_tool("ffmpeg", {"-v", "error", "-i", path, "-f", "framemd5", "-"});
    QStringList hashes;
    for (const QByteArray &line : r.out.split('\n')) {
        if (!line.startsWith('#') && line.contains(','))
            hashes << QString::fromLatin1(line.split(',').last().trimmed());
    }
    return hashes;
}

// A unit's presentation time: the container's, or from its place in a stream without reordering.
qint64 pts_of(const unit &u, int index, qint64 offset_us)
{
    // For example, unit 10 of a raw stream with a 7 s offset gives 7000000 + 10 × 33333 = 7333330
    // µs.
    return offset_us + (u.pts_us >= 0 ? u.pts_us : index * frame_us);
}

// Searches strictly after `from` and returns -1 when no later key unit exists.
int first_key_after(const QVector<unit> &units, int from)
{
    for (int i = from + 1; i < units.size(); ++i) {
        if (units[i].key)
            return i;
    }
    return -1;
}

// Created in initTestCase and deleted in cleanupTestCase; all fixture files live in it.
QTemporaryDir *fixtures = nullptr;

// B-frame fixtures are MPEG-TS files, so load_units gets their presentation times. The plain
// fixtures are raw streams.
QString fixture(int codec_kind, bool b_frames = false)
{
    if (b_frames)
        return fixtures->filePath(codec_kind == 0 ? QStringLiteral("bframes-h264.ts") : QStringLiteral("bframes-hevc.ts"));
    return fixtures->filePath(codec_kind == 0 ? QStringLiteral("scene.h264") : QStringLiteral("scene.hevc"));
}

// The child process of the crash test: records the fixture at the live pace until it is killed.
int feed_until_killed(const QString &source, int codec_kind, const QString &folder)
{
    // Exit codes 3 and 4 tell a load failure apart from a failed start. In either case the parent
    // never sees "units 150".
    const QVector<unit> units = load_units(source, codec_kind);
    if (units.isEmpty())
        return 3;
    video_backup backup;
    // This fixed position is what the parent later looks for in the subtitle file.
    backup.set_position(30.5, 120.25, 88.5);
    if (!backup.start(folder))
        return 4;
    // The parent reads the recording's path from this line. It is flushed at once because a piped
    // stdout would otherwise hold it until exit, and the SIGKILL means exit never comes.
    std::printf("path %s\n", qPrintable(backup.current_path()));
    std::fflush(stdout);
    int n = 0;
    QTimer pace;
    pace.setTimerType(Qt::PreciseTimer);
    QObject::connect(&pace, &QTimer::timeout, [&] {
        // Units wrap around the 150-unit fixture, so the fixture's first key frame comes around
        // again on every pass.
        const unit &u = units[n % units.size()];
        // Times start at 5 s and grow by one frame per tick regardless of the unit's place in the
        // fixture. This works because the raw fixture has no reordering.
        backup.record_unit(u.data, 5000000 + n * frame_us, u.key, codec_kind);
        ++n;
        std::printf("units %d\n", n);
        std::fflush(stdout);
    });
    // The interval is int(33333 / 1000) = 33 ms, close to the fixture's 30 fps.
    pace.start(int(frame_us / 1000));
    // The event loop runs until the parent's SIGKILL, so this return is not reached in the crash
    // test.
    return QCoreApplication::exec();
}

} // namespace

class test_video_backup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Builds four 150-frame fixtures at 320x240 and 30 fps (H.264 and H.265, each with and without
    // B-frames), then checks their key spacing and ordering.
    void initTestCase()
    {
        fixtures = new QTemporaryDir;
        QVERIFY(fixtures->isValid());
        // H.264 as the simulator streams it (one key frame a second), H.265 from ffmpeg's x265.
        tool_run r = run_tool(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"),
                              {"--encode-to", fixture(0), "--frames", "150", "--resolution", "320x240", "--fps", "30"},
                              120000);
        QVERIFY2(r.code == 0, r.err.constData());
        r = run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "150",
                                "-c:v", "libx265", "-x265-params", "keyint=30:min-keyint=30:bframes=0:log-level=error",
                                "-f", "hevc", fixture(1)},
                     120000);
        QVERIFY2(r.code == 0, r.err.constData());
        // Streams with B-frames: units arrive in decode order and their presentation times go back and forth.
        r = run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "150",
                                "-c:v", "libx264", "-bf", "2", "-x264-params", "keyint=30:min-keyint=30:scenecut=0",
                                fixture(0, true)},
                     120000);
        QVERIFY2(r.code == 0, r.err.constData());
        r = run_tool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-frames:v", "150",
                                "-c:v", "libx265", "-x265-params",
                                "keyint=30:min-keyint=30:scenecut=0:bframes=3:open-gop=0:log-level=error", fixture(1, true)},
                     120000);
        QVERIFY2(r.code == 0, r.err.constData());
        // Every fixture must hold 150 units, start with a key unit, and show reordered times
        // exactly when it has B-frames.
        for (bool b_frames : {false, true}) {
            for (int kind : {0, 1}) {
                const QVector<unit> units = load_units(fixture(kind, b_frames), kind);
                QCOMPARE(units.size(), 150);
                QVERIFY(units[0].key);
                // One key frame a second; with B-frames it comes a little earlier in decode order.
                const int k = first_key_after(units, 5);
                // With a one-second GOP the next key after unit 5 sits at decode index 30, or
                // slightly earlier when B-frames shift it in decode order.
                QVERIFY2(k >= 26 && k <= 30, qPrintable(QString::number(k)));
                bool reordered = false;
                for (int i = 1; i < units.size(); ++i)
                    reordered = reordered || (units[i].pts_us >= 0 && units[i].pts_us < units[i - 1].pts_us);
                QCOMPARE(reordered, b_frames);
            }
        }
    }
    void cleanupTestCase() { delete fixtures; }

    // The codec column is the codec_name that ffprobe must report for the recording.
    void recording_plays_with_its_duration_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("b_frames");
        QTest::addColumn<QString>("codec");
        QTest::newRow("H.264") << 0 << false << "h264";
        QTest::newRow("H.265") << 1 << false << "hevc";
        QTest::newRow("H.264 with B-frames") << 0 << true << "h264";
        QTest::newRow("H.265 with B-frames") << 1 << true << "hevc";
    }

    // Joined in the middle of a group of pictures: the file starts at the next key frame and holds
    // every unit from there on, at the stream's pace.
    void recording_plays_with_its_duration()
    {
        QFETCH(int, kind);
        QFETCH(bool, b_frames);
        QFETCH(QString, codec);
        const QVector<unit> units = load_units(fixture(kind, b_frames), kind);
        QTemporaryDir folder;
        video_backup backup;
        // start claims a new file in the folder, and current_path names it from then on.
        QVERIFY(backup.start(folder.path()));
        const QString path = backup.current_path();
        QVERIFY(path.endsWith(QLatin1String(".mp4")));
        // A second start while recording opens nothing new.
        QVERIFY(!backup.start(folder.path()));
        // Feeding begins at unit 5, in the middle of the first GOP, and stops before unit 120. The
        // 7 s offset keeps the input times from starting at zero.
        for (int i = 5; i < 120; ++i)
            backup.record_unit(units[i].data, pts_of(units[i], i, 7000000), units[i].key, kind);
        backup.stop();
        QVERIFY(backup.error().isEmpty());
        // Exactly one mp4 exists, which shows that the refused second start created no file.
        QCOMPARE(QDir(folder.path()).entryList({"*.mp4"}, QDir::Files).size(), 1);

        const probe p = probe_file(path);
        QVERIFY2(p.format.contains(QLatin1String("mp4")), qPrintable(p.format));
        QCOMPARE(p.codec, codec);
        // For raw H.264, the first key after 5 is unit 30, so 120 − 30 = 90 frames are expected,
        // and the duration must be 90 / 30 = 3.0 s within 0.05 s.
        const int expected = 120 - first_key_after(units, 5);
        QCOMPARE(p.frames, expected);
        QVERIFY2(qAbs(p.duration - expected / 30.0) < 0.05, qPrintable(QString::number(p.duration)));
        const QString errors = decode_errors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        // The same pictures as the source from that key frame on, in the same order.
        const QStringList recorded = frame_hashes(path);
        const QStringList source = frame_hashes(fixture(kind, b_frames));
        QCOMPARE(recorded.size(), expected);
        QCOMPARE(source.size(), 150);
        // With B-frames, display order differs from decode order, so the first recorded picture is
        // located in the source rather than assumed to be at the key unit's index.
        const int at = source.indexOf(recorded.first());
        QVERIFY(at >= 0);
        QCOMPARE(recorded, source.mid(at, recorded.size()));
    }

    void recording_cut_by_kill_still_plays_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("H.264") << 0;
        QTest::newRow("H.265") << 1;
    }

    // Runs this same test binary as a child in its "--feed" mode, waits for 150 units to be
    // recorded, kills it with SIGKILL, and then checks that the partial file still plays.
    void recording_cut_by_kill_still_plays()
    {
        QFETCH(int, kind);
        QTemporaryDir folder;
        QProcess child;
        child.setProgram(QCoreApplication::applicationFilePath());
        // The argument order must match what main reads from argv[2], argv[3] and argv[4].
        child.setArguments({"--feed", fixture(kind), QString::number(kind), folder.path()});
        child.start();
        QVERIFY(child.waitForStarted(10000));
        QByteArray output;
        QString path;
        QElapsedTimer waited;
        waited.start();
        // About 5 s of video at the live pace.
        while (!output.contains("units 150\n") && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            output += child.readAllStandardOutput();
        }
        QVERIFY2(output.contains("units 150\n"), child.readAllStandardError().constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        // A process ended by SIGKILL reports CrashExit, which confirms that the recording was cut
        // rather than closed.
        QVERIFY(child.waitForFinished(10000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        const int at = output.indexOf("path ");
        QVERIFY(at >= 0);
        // The path runs from just after "path " (five bytes) up to the end of that line.
        path = QString::fromLocal8Bit(output.mid(at + 5, output.indexOf('\n', at) - at - 5));

        const probe p = probe_file(path);
        QVERIFY2(p.format.contains(QLatin1String("mp4")), qPrintable(p.format));
        QCOMPARE(p.codec, kind == 0 ? QStringLiteral("h264") : QStringLiteral("hevc"));
        // 150 units at 30 fps is about 5 s. The file must keep at least 3 s and 90 frames of what
        // was written before the kill.
        QVERIFY2(p.duration >= 3.0, qPrintable(QString::number(p.duration)));
        QVERIFY2(p.frames >= 90, qPrintable(QString::number(p.frames)));
        const QString errors = decode_errors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        // The subtitles were written as they went: one cue a second, with the position.
        QFile srt(path.left(path.size() - 4) + QStringLiteral(".srt"));
        // The subtitle file sits next to the recording, with ".mp4" (four characters) replaced by
        // ".srt".
        QVERIFY(srt.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(srt.readAll());
        // About 5 s of recording should have produced at least four cues.
        QVERIFY2(text.count(QStringLiteral(" --> ")) >= 4, qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("[latitude: 30.5000000] [longitude: 120.2500000] [altitude: 88.5 m]")));
    }

    // The decoding thread writes while the GUI thread starts and stops: every file comes out whole.
    void start_and_stop_while_units_arrive()
    {
        const QVector<unit> units = load_units(fixture(0), 0);
        QTemporaryDir folder;
        video_backup backup;
        // The flag is atomic because the feeder thread reads it while this thread clears it.
        std::atomic<bool> feeding{true};
        // record_unit is called on this thread while start and stop run on the test thread, with
        // the raw stream's units wrapping around indefinitely.
        std::thread feeder([&] {
            qint64 n = 0;
            while (feeding) {
                const unit &u = units[int(n % units.size())];
                backup.record_unit(u.data, n * frame_us, u.key, 0);
                ++n;
                // A 1 ms pause every 8 units keeps the feeder from spinning without a break.
                if (n % 8 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        QStringList paths;
        // Five 300 ms recordings; each start must succeed right after the previous stop.
        for (int round = 0; round < 5; ++round) {
            QVERIFY(backup.start(folder.path()));
            paths << backup.current_path();
            QTest::qWait(300);
            backup.stop();
        }
        feeding = false;
        feeder.join();
        paths.removeDuplicates();
        // Five distinct paths show that no start reused another recording's file.
        QCOMPARE(paths.size(), 5);
        for (const QString &path : paths) {
            if (!QFile::exists(path))
                continue;  // no key frame reached it: removed rather than left empty
            const probe p = probe_file(path);
            QVERIFY2(p.frames > 0, qPrintable(path));
            const QString errors = decode_errors(path);
            QVERIFY2(errors.isEmpty(), qPrintable(errors));
        }
    }

    // Units that arrive without a time stamp take their times from their arrival: the file plays at
    // the pace they came in.
    void units_without_time_stamps_take_arrival_times()
    {
        const QVector<unit> units = load_units(fixture(0), 0);
        QTemporaryDir folder;
        video_backup backup;
        QVERIFY(backup.start(folder.path()));
        const QString path = backup.current_path();
        // The minimum qint64 is the value meaning "no time stamp"; record_unit then uses arrival
        // times.
        const qint64 none = std::numeric_limits<qint64>::min();
        QElapsedTimer fed;
        fed.start();
        for (int i = 0; i < 30; ++i) {
            backup.record_unit(units[i].data, none, units[i].key, 0);
            // Thirty units 40 ms apart take about 1.2 s, so the duration must exceed 1 s and stay
            // within the measured feeding time plus 0.1 s.
            QThread::msleep(40);
        }
        // Measured before stop, so closing the file is not included in the bound.
        const double seconds = fed.elapsed() / 1000.0;
        backup.stop();
        QVERIFY(backup.error().isEmpty());
        const probe p = probe_file(path);
        // Unit 0 is the fixture's key frame, so all 30 units belong in the file.
        QCOMPARE(p.frames, 30);
        QVERIFY2(p.duration > 1.0 && p.duration < seconds + 0.1, qPrintable(QString::number(p.duration)));
        const QString errors = decode_errors(path);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
    }

    // Units that cannot start a file: no key frame yet, no parameter sets, another codec.
    void nothing_decodable_no_file()
    {
        const QVector<unit> units = load_units(fixture(0), 0);
        QTemporaryDir folder;
        video_backup backup;
        QVERIFY(backup.start(folder.path()));
        const QString path = backup.current_path();
        // Unit 0 is skipped, so this run starts without the fixture's opening key frame.
        for (int i = 1; i < 30; ++i)
            backup.record_unit(units[i].data, i * frame_us, units[i].key, 0);
        // Unit 0 is flagged as a key frame but passed with codec kind -1, so it still cannot start
        // a file.
        backup.record_unit(units[0].data, 31 * frame_us, true, -1);
        backup.stop();
        // With no usable key frame, stop leaves neither the mp4 nor its subtitle file behind.
        QVERIFY(!QFile::exists(path));
        QVERIFY(!QFile::exists(path.left(path.size() - 4) + QStringLiteral(".srt")));
    }

    void names_and_folders()
    {
        QTemporaryDir folder;
        const QString stamp = QStringLiteral("2026.03.07_09.05.04.021");
        // The same stamp claimed three times yields the bare name, then "_1", then "_2", so each
        // claim reserves its name.
        const QString a = video_backup::claim_file(folder.path(), stamp);
        const QString b = video_backup::claim_file(folder.path(), stamp);
        const QString c = video_backup::claim_file(folder.path(), stamp);
        QCOMPARE(QFileInfo(a).fileName(), stamp + ".mp4");
        QCOMPARE(QFileInfo(b).fileName(), stamp + "_1.mp4");
        QCOMPARE(QFileInfo(c).fileName(), stamp + "_2.mp4");
        // A parent folder that does not exist gives an empty path; claim_file does not create
        // folders.
        QVERIFY(video_backup::claim_file(folder.filePath("missing/deeper"), stamp).isEmpty());

        // Two recordings started one after the other never share a file.
        video_backup first;
        video_backup second;
        QVERIFY(first.start(folder.path()));
        QVERIFY(second.start(folder.path()));
        QVERIFY(first.current_path() != second.current_path());

        const QString movies = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
        // The default folder is the platform's Movies location plus "/record_video".
        QCOMPARE(video_backup::default_folder(), movies + "/record_video");
        ensure_settings_file(config_ini_path());
        // An empty BACKUPPATH falls back to the default folder, while a set value is returned as
        // written.
        write_setting(config_ini_path(), "/BACKUPPATH", QString());
        QCOMPARE(video_backup::configured_folder(), video_backup::default_folder());
        write_setting(config_ini_path(), "/BACKUPPATH", folder.filePath("mine"));
        QCOMPARE(video_backup::configured_folder(), folder.filePath("mine"));

        // A folder that cannot be made: no recording, and the next start works again.
        QFile blocker(folder.filePath("file"));
        // A regular file named "file" makes "file/sub" impossible to create as a folder.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        video_backup third;
        QVERIFY(!third.start(folder.filePath("file/sub")));
        QVERIFY(!third.is_recording());
        // The failed start left no recording state behind, so a start into a usable folder
        // succeeds.
        QVERIFY(third.start(folder.path()));
    }

    void subtitle_cues()
    {
        const QDateTime t(QDate(2026, 12, 13), QTime(1, 2, 3));
        const gps_position p{30.123456789, -120.5, -12.34};
        // Cue 1 covers 0 s to 1 s. Latitude and longitude get 7 decimals (30.123456789 →
        // 30.1234568) and altitude gets one (-12.34 → -12.3).
        QCOMPARE(srt_writer::cue_text(1, t, &p),
                 QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n2026-12-13 01:02:03\n"
                                "[latitude: 30.1234568] [longitude: -120.5000000] [altitude: -12.3 m]\n\n"));
        // Cue 3662 starts at 3661 s = 01:01:01 and ends one second later. A null position prints
        // "[no position]".
        QCOMPARE(srt_writer::cue_text(3662, t, nullptr),
                 QStringLiteral("3662\n01:01:01,000 --> 01:01:02,000\n2026-12-13 01:02:03\n[no position]\n\n"));

        // A recording gets one cue a second, the latest position in each.
        const QVector<unit> units = load_units(fixture(0), 0);
        QTemporaryDir folder;
        video_backup backup;
        QVERIFY(backup.start(folder.path()));
        // Forty units, starting at the key frame, supply about 1.3 s of stream time.
        for (int i = 0; i < 40; ++i)
            backup.record_unit(units[i].data, i * frame_us, units[i].key, 0);
        const QString path = backup.current_path();
        QFile srt(path.left(path.size() - 4) + QStringLiteral(".srt"));
        // Reopens the file on each call to see what has been written so far. It returns -1 if the
        // file cannot be opened yet.
        auto read_again = [&] {
            srt.close();
            return srt.open(QIODevice::ReadOnly) ? QString::fromUtf8(srt.readAll()).count(QStringLiteral(" --> ")) : -1;
        };
        // The position is set only after two cues exist, so the first two carry no position and
        // the third carries the new one.
        QTRY_COMPARE_WITH_TIMEOUT(read_again(), 2, 10000);
        backup.set_position(1.5, 2.5, 3.5);
        QTRY_COMPARE_WITH_TIMEOUT(read_again(), 3, 10000);
        backup.stop();
        srt.close();
        QVERIFY(srt.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(srt.readAll());
        QCOMPARE(text.count(QStringLiteral(" --> ")), 3);
        QVERIFY(text.startsWith(QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n")));
        QCOMPARE(text.count(QStringLiteral("[no position]")), 2);
        // The third cue covers seconds 2 to 3 and is the one holding the position set above.
        QVERIFY(text.contains(QStringLiteral("3\n00:00:02,000 --> 00:00:03,000\n")));
        QVERIFY(text.contains(QStringLiteral("[latitude: 1.5000000] [longitude: 2.5000000] [altitude: 3.5 m]")));
    }
};

// Exactly five arguments starting with "--feed" run the crash test's child. Any other command line
// runs the tests.
int main(int argc, char *argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--feed") == 0) {
        QCoreApplication app(argc, argv);
        return feed_until_killed(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                                 QString::fromLocal8Bit(argv[4]));
    }
    QCoreApplication app(argc, argv);
    test_video_backup test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_video_backup.moc"
