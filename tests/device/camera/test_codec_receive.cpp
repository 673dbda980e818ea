// The decoder's two receive paths against the simulator: the low-latency one for H.264/H.265 and
// FFmpeg's for everything else. Each case compares with FFmpeg's path in the same run where that
// shows the fault (a picture held back, a different picture, different recorded bytes).
#include <varnak/codec.h>

#include "camera/gst_receiver.h"
#include "codec_test_support.h"
#include "frame_stamp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <numeric>
#include <thread>

namespace {

// Chooses the receive path for the codecs made while it lives.
class receive_path
{
public:
    explicit receive_path(bool low_latency) { gst_receiver::set_enabled(low_latency); }
    ~receive_path() { gst_receiver::set_enabled(true); }
};

class queue_bound
{
public:
    explicit queue_bound(qint64 bytes) { gst_receiver::set_queue_bound(bytes); }
    ~queue_bound() { gst_receiver::set_queue_bound(40000000); }
};

struct recorded_unit
{
    QByteArray bytes;
    qint64 pts_us;
    bool key;
    int kind;
};

class unit_collector : public codec_record_sink
{
public:
    QVector<recorded_unit> units;
    void record_unit(const QByteArray &annexb, qint64 pts_us, bool key, int codec_kind) override
    {
        // The bytes are only lent for the call.
        units.push_back({QByteArray(annexb.constData(), annexb.size()), pts_us, key, codec_kind});
    }
};

// NAL unit types of an Annex-B access unit, in order.
QVector<int> nal_types(const QByteArray &unit, int kind)
{
    QVector<int> types;
    const auto *data = reinterpret_cast<const uchar *>(unit.constData());
    for (int i = 0; i + 3 < unit.size(); ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            types << (kind == 1 ? (data[i + 3] >> 1) & 0x3f : data[i + 3] & 0x1f);
            i += 2;
        }
    }
    return types;
}

// Sizes of the NAL units of an Annex-B access unit.
QVector<int> nal_sizes(const QByteArray &unit)
{
    QVector<int> starts;
    for (int i = 0; i + 2 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
            starts << i + 3;
            i += 2;
        }
    }
    QVector<int> sizes;
    for (int k = 0; k < starts.size(); ++k)
        sizes << (k + 1 < starts.size() ? starts[k + 1] - 3 : unit.size()) - starts[k];
    return sizes;
}

// The NAL units of a recording, without start codes and the zero bytes before them. FFmpeg's H.265
// parser ends an access unit with the first zero of the next start code, so the two paths split
// the same bytes differently between units. And x265 writes its stream headers with a few bytes of
// whatever was in memory after its first SEI message, different for every encoder instance (the
// simulator makes one per connection): SEI before the first picture is left out.
QList<QByteArray> h265_nal_units(const QList<QByteArray> &recording)
{
    const QByteArray stream = std::accumulate(recording.begin(), recording.end(), QByteArray());
    QVector<int> starts;
    for (int i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            starts << i + 3;
            i += 2;
        }
    }
    QList<QByteArray> units;
    bool picture_seen = false;
    for (int k = 0; k < starts.size(); ++k) {
        int end = k + 1 < starts.size() ? starts[k + 1] - 3 : stream.size();
        while (end > starts[k] && stream[end - 1] == 0)
            --end;
        const int type = (uchar(stream[starts[k]]) >> 1) & 0x3f;
        picture_seen = picture_seen || type <= 31;
        if (picture_seen || (type != 39 && type != 40))
            units << stream.mid(starts[k], end - starts[k]);
    }
    return units;
}

QByteArray checksum(const QImage &picture)
{
    return QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char *>(picture.constBits()),
                                                            int(picture.sizeInBytes())),
                                    QCryptographicHash::Md5);
}

// What one connection produced: per frame number the picture's checksum, every recorded write and
// every unit of the record sink.
struct session
{
    QHash<quint32, QByteArray> pictures;
    QList<QByteArray> raw;
    QVector<recorded_unit> units;
};

session receive(const QString &url, bool low_latency, int pictures)
{
    receive_path path(low_latency);
    session result;
    codec c(url);
    chunk_recorder recorder;
    recorder.open(QIODevice::WriteOnly);
    c.raw_record_device = &recorder;
    unit_collector collector;
    c.set_record_sink(&collector);
    if (!c.rtsp_connect())
        return result;
    for (int i = 0; i < pictures && decode_picture(c, 30); ++i) {
        const QImage picture = c.get_decode_image();
        result.pictures.insert(stamp_of(picture), checksum(picture));
    }
    c.set_record_sink(nullptr);
    result.raw = recorder.chunks;
    result.units = collector.units;
    return result;
}

// The simulator's frames as handed to its payloader: frame number -> steady clock ns, from the
// lines that follow the first skip bytes of the log.
QHash<quint32, qint64> handed_frames(const QString &log_path, qint64 skip)
{
    QHash<quint32, qint64> handed;
    QFile log(log_path);
    if (!log.open(QIODevice::ReadOnly) || !log.seek(skip))
        return handed;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3)
            handed.insert(parts[1].toUInt(), parts[2].toLongLong());
    }
    return handed;
}

qint64 steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double median(QVector<double> values)
{
    if (values.isEmpty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// An H.264 file of the scene for the simulator's loop mode (served as fast as it is read).
QString encode_scene(const QTemporaryDir &dir, const QString &size, int frames)
{
    const QString path = dir.filePath(QStringLiteral("scene-%1.h264").arg(size));
    QProcess encoder;
    encoder.setProcessEnvironment(sim_environment());
    encoder.start(sim_program, {"--resolution", size, "--frames", QString::number(frames), "--fps", "30",
                                "--encode-to", path});
    if (!encoder.waitForFinished(120000) || encoder.exitCode() != 0)
        return QString();
    return path;
}

} // namespace

class test_codec_receive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(sim_program), qPrintable(sim_program));
        previous_handler = qInstallMessageHandler(capture_log);
    }
    void init() { log_lines.clear(); }

    // At 4 frames a second a picture held until the next one starts is a quarter of a second late;
    // one handed out on its last packet is there within a few milliseconds of decoding.
    void pictures_leave_on_their_last_packet()
    {
        QTemporaryDir dir;
        const QString stamps = dir.filePath(QStringLiteral("stamps.txt"));
        video_sim sim;
        const QString failed = sim.start({"--address", "127.0.3.20", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--resolution", "320x240", "--fps", "4", "--stamp-log", stamps});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString url = QStringLiteral("rtsp://127.0.3.20:8554/live");

        QHash<bool, double> latency_ms;
        for (const bool low_latency : {true, false}) {
            receive_path path(low_latency);
            const qint64 log_start = QFileInfo(stamps).size();
            codec c(url);
            QVERIFY(c.rtsp_connect());
            QVector<QPair<quint32, qint64>> arrivals;
            for (int i = 0; i < 10; ++i) {
                QVERIFY(decode_picture(c, 20));
                arrivals << qMakePair(stamp_of(c.get_decode_image()), steady_ns());
            }
            c.rtsp_disconnect();
            const QHash<quint32, qint64> handed = handed_frames(stamps, log_start);
            QVector<double> delays;
            // The first pictures are read while connecting; the steady state starts after them.
            for (int i = 3; i < arrivals.size(); ++i) {
                QVERIFY2(handed.contains(arrivals[i].first), qPrintable(QString::number(arrivals[i].first)));
                delays << (arrivals[i].second - handed.value(arrivals[i].first)) / 1e6;
            }
            latency_ms[low_latency] = median(delays);
        }
        QVERIFY2(latency_ms[true] < 125, qPrintable(QString::number(latency_ms[true])));
        // The reference shows that the measurement sees a held picture at all.
        QVERIFY2(latency_ms[false] > 200, qPrintable(QString::number(latency_ms[false])));
    }

    // Both paths decode the same pictures and record the same bytes, on streams that stress the
    // access-unit assembly: fragmented slices, reordered pictures, another codec.
    void receive_paths_agree_data()
    {
        QTest::addColumn<QStringList>("stream");
        QTest::addColumn<int>("kind");
        QTest::newRow("simulator") << QStringList{"--resolution", "320x240"} << 0;
        QTest::newRow("many slices, fragmented") << QStringList{"--resolution", "640x480", "--slices", "8",
                                                               "--bitrate", "8000"}
                                                 << 0;
        // Encoded once and replayed: the live encoder's B-frame output is not the same byte for
        // byte from one client to the next.
        QTest::newRow("B-frames") << QStringList{"--resolution", "320x240", "--bframes", "2", "--loop-file"} << 0;
        QTest::newRow("H.265") << QStringList{"--resolution", "320x240", "--codec", "h265"} << 1;
    }
    void receive_paths_agree()
    {
        QFETCH(QStringList, stream);
        QFETCH(int, kind);
        QTemporaryDir dir;
        if (stream.last() == QLatin1String("--loop-file")) {
            const QString file = dir.filePath(QStringLiteral("bframes.h264"));
            QProcess encoder;
            encoder.setProcessEnvironment(sim_environment());
            encoder.start(sim_program, stream.mid(0, stream.size() - 1) + QStringList{"--frames", "60", "--fps", "30",
                                                                                       "--encode-to", file});
            QVERIFY(encoder.waitForFinished(120000));
            QCOMPARE(encoder.exitCode(), 0);
            stream << file;
        }
        video_sim sim;
        const QString failed = sim.start(stream + QStringList{"--address", "127.0.3.21", "--rtsp-port", "8554",
                                                              "--camera-type", "3", "--fps", "30"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString url = QStringLiteral("rtsp://127.0.3.21:8554/live");
        const session low = receive(url, true, 30);
        const session reference = receive(url, false, 30);
        QVERIFY(low.pictures.size() >= 25);
        QVERIFY(reference.pictures.size() >= 25);

        // Both connections start at the same key frame: the recordings agree unit for unit.
        const int units = int(qMin(low.raw.size(), reference.raw.size()));
        QVERIFY(units >= 25);
        if (kind == 0) {
            for (int i = 0; i < units; ++i)
                QVERIFY2(low.raw[i] == reference.raw[i], qPrintable(QString::number(i)));
        } else {
            const QList<QByteArray> ours = h265_nal_units(low.raw.mid(0, units));
            const QList<QByteArray> theirs = h265_nal_units(reference.raw.mid(0, units));
            QVERIFY(ours.size() >= units);
            const int common = int(qMin(ours.size(), theirs.size()));
            for (int i = 0; i < common; ++i)
                QVERIFY2(ours[i] == theirs[i], qPrintable(QString::number(i)));
        }
        // And so do the pictures decoded from them.
        int compared = 0;
        for (auto it = low.pictures.constBegin(); it != low.pictures.constEnd(); ++it) {
            if (!reference.pictures.contains(it.key()))
                continue;
            QVERIFY2(reference.pictures.value(it.key()) == it.value(), qPrintable(QString::number(it.key())));
            ++compared;
        }
        QVERIFY2(compared >= 20, qPrintable(QString::number(compared)));

        // The record sink sees exactly what the raw recording sees, with the codec named.
        QCOMPARE(low.units.size(), low.raw.size());
        for (int i = 0; i < low.units.size(); ++i) {
            QCOMPARE(low.units[i].bytes, low.raw[i]);
            QCOMPARE(low.units[i].kind, kind);
        }

        if (QTest::currentDataTag() == QLatin1String("many slices, fragmented")) {
            // Many slices per picture (the encoder makes 7 of the 8 asked at this size), and slices
            // too big for one RTP packet.
            const QVector<int> types = nal_types(low.raw[0], 0);
            QVERIFY2(types.count(5) >= 6, qPrintable(QString::number(types.count(5))));
            const QVector<int> sizes = nal_sizes(low.raw[0]);
            QVERIFY(*std::max_element(sizes.begin(), sizes.end()) > 1500);
        }
        if (QTest::currentDataTag() == QLatin1String("B-frames")) {
            // B slices (slice_type 1 or 6 right after first_mb_in_slice 0) are there.
            bool b_slice = false;
            for (const QByteArray &unit : low.raw) {
                for (int i = 0; i + 4 < unit.size() && !b_slice; ++i) {
                    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1f) == 1) {
                        const uchar header = uchar(unit[i + 4]);
                        b_slice = (header & 0xf0) == 0xa0 || (header & 0xfc) == 0x9c;
                    }
                }
            }
            QVERIFY(b_slice);
        }
    }

    // Key flags and time stamps of the record sink, on a paced stream with a key frame a second.
    void record_sink_units()
    {
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.22", "--camera-type", "3"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const session s = receive(QStringLiteral("rtsp://127.0.3.22:8554/live"), true, 45);
        QVERIFY(s.units.size() >= 45);
        QVERIFY(s.units[0].key);
        int keys = 0;
        for (int i = 0; i < s.units.size(); ++i) {
            const recorded_unit &unit = s.units[i];
            // Key exactly where the unit holds an IDR picture, and it carries its parameter sets.
            const QVector<int> types = nal_types(unit.bytes, 0);
            QCOMPARE(unit.key, types.contains(5));
            if (unit.key) {
                ++keys;
                QVERIFY(types.contains(7) && types.contains(8));
            }
            if (i > 0) {
                const qint64 step = unit.pts_us - s.units[i - 1].pts_us;
                QVERIFY2(qAbs(step - 33333) <= 1000, qPrintable(QString::number(step)));
            }
        }
        QCOMPARE(keys, (s.units.size() + 29) / 30);
    }

    // Attaching and detaching sinks from another thread while decoding: once detached, a sink may
    // be destroyed at once (a call still running on it would be a use after free).
    void record_sink_detached_while_decoding()
    {
        struct slow_sink : codec_record_sink
        {
            std::atomic<int> calls{0};
            QByteArray last;
            void record_unit(const QByteArray &annexb, qint64, bool, int) override
            {
                last = QByteArray(annexb.constData(), annexb.size());
                QThread::usleep(300);
                ++calls;
            }
        };
        video_sim sim;
        QTemporaryDir dir;
        const QString file = encode_scene(dir, QStringLiteral("320x240"), 60);
        QVERIFY(!file.isEmpty());
        const QString failed = sim.start({"--address", "127.0.3.23", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--fps", "0", "--loop-file", file});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        for (const bool low_latency : {true, false}) {
            receive_path path(low_latency);
            codec c(QStringLiteral("rtsp://127.0.3.23:8554/live"));
            QVERIFY(c.rtsp_connect());
            std::atomic<bool> stop{false};
            std::atomic<int> pictures{0};
            std::thread decoder([&] {
                while (!stop)
                    pictures += c.decodeVideo() ? 1 : 0;
            });
            int delivered = 0;
            for (int i = 0; i < 300; ++i) {
                auto *sink = new slow_sink;
                c.set_record_sink(sink);
                QThread::usleep(i % 3 == 0 ? 2000 : 100);
                c.set_record_sink(nullptr);
                delivered += sink->calls;
                delete sink;
            }
            stop = true;
            decoder.join();
            QVERIFY(pictures > 50);
            QVERIFY(delivered > 50);
        }
    }

    // A camera that goes on sending while nobody reads: the queue stays bounded, says so once,
    // and reading resumes at a key frame, so every picture after the gap decodes.
    void unread_stream_is_bounded()
    {
        QTemporaryDir dir;
        const QString file = encode_scene(dir, QStringLiteral("320x240"), 60);
        QVERIFY(!file.isEmpty());
        video_sim sim;
        const QString failed = sim.start({"--address", "127.0.3.24", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--fps", "0", "--loop-file", file});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const queue_bound bound(256 * 1024);
        codec c(QStringLiteral("rtsp://127.0.3.24:8554/live"));
        unit_collector collector;
        c.set_record_sink(&collector);
        QVERIFY(c.rtsp_connect());
        QTRY_COMPARE_WITH_TIMEOUT(count_lines(QStringLiteral("video queue full")), 1, 10000);
        QThread::msleep(300);
        QCOMPARE(count_lines(QStringLiteral("video queue full")), 1);

        // The unit read while connecting, then the queue.
        for (int i = 0; i < 60; ++i)
            QVERIFY2(c.decodeVideo(), qPrintable(QString::number(i)));
        QCOMPARE(count_lines(QStringLiteral("解码失败")), 0);
        QVERIFY(collector.units.size() >= 2);
        QVERIFY(collector.units[1].key);
        QCOMPARE(count_lines(QStringLiteral("video queue full")), 1);
    }

    // A reader slower than a stream served as fast as it is read (a relay delivering its backlog
    // after a stall) gets every picture in order: the connection is read at the reader's pace, the
    // queue never fills and nothing is dropped up to a key frame.
    void slow_reader_gets_every_picture()
    {
        QTemporaryDir dir;
        const QString file = encode_scene(dir, QStringLiteral("320x240"), 60);
        QVERIFY(!file.isEmpty());
        video_sim sim;
        const QString failed = sim.start({"--address", "127.0.3.28", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--fps", "0", "--loop-file", file});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // A bound the flood passes within a fraction of a second when nothing holds it back.
        const queue_bound bound(256 * 1024);
        codec c(QStringLiteral("rtsp://127.0.3.28:8554/live"));
        QVERIFY(c.rtsp_connect());
        quint32 previous = 0;
        for (int i = 0; i < 240; ++i) {
            QVERIFY2(c.decodeVideo(), qPrintable(QString::number(i)));
            const quint32 n = stamp_of(c.get_decode_image());
            // The file's 60 frames over and over.
            if (i > 0)
                QVERIFY2(n == (previous + 1) % 60, qPrintable(QStringLiteral("%1 after %2").arg(n).arg(previous)));
            previous = n;
            QThread::msleep(i % 40 == 0 ? 300 : 5);
        }
        QCOMPARE(count_lines(QStringLiteral("video queue full")), 0);
        QCOMPARE(count_lines(QStringLiteral("解码失败")), 0);
    }

    // Connecting and closing at once, over and over, on a stream that floods the queue: no close
    // waits on a streaming thread that waits on the reader.
    void connect_close_cycles_on_a_flooding_stream()
    {
        QTemporaryDir dir;
        const QString file = encode_scene(dir, QStringLiteral("320x240"), 60);
        QVERIFY(!file.isEmpty());
        video_sim sim;
        const QString failed = sim.start({"--address", "127.0.3.25", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--fps", "0", "--loop-file", file});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const queue_bound bound(128 * 1024);
        const QString url = QStringLiteral("rtsp://127.0.3.25:8554/live");
        QElapsedTimer timer;
        timer.start();
        codec kept(url);
        for (int i = 0; i < 100; ++i) {
            if (i % 4 == 3) {
                // Destroyed while connected.
                codec c(url);
                QVERIFY2(c.rtsp_connect(), qPrintable(QString::number(i)));
                QThread::msleep(10);
            } else {
                QVERIFY2(kept.rtsp_connect(), qPrintable(QString::number(i)));
                // Now and then long enough for the queue to reach its bound.
                QThread::msleep(i % 10 == 0 ? 1500 : 10);
                if (i % 2)
                    kept.rtsp_disconnect();
            }
        }
        kept.rtsp_disconnect();
        QVERIFY2(count_lines(QStringLiteral("video queue full")) > 0, "the stream never filled the queue");
        qInfo("100 cycles took %lld ms", timer.elapsed());
    }

    // Every way a connection ends gives its pipeline back: closed by the station, refused, or
    // dropped by the camera's server. A pipeline kept alive keeps its sockets, threads and buffers,
    // so a station that reconnects for hours would run out of them.
    void ended_connections_leave_nothing_behind()
    {
        video_sim sim;
        const QString failed = sim.start({"--address", "127.0.3.26", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--resolution", "320x240", "--gimbal-port", "2026", "--camera-http-port", "0"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        const QString url = QStringLiteral("rtsp://127.0.3.26:8554/live");
        const auto open_descriptors = [] {
            return QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size();
        };
        codec c(url);
        const auto one_round = [&] {
            QVERIFY(c.rtsp_connect());
            QVERIFY(decode_picture(c));
            c.rtsp_disconnect();
            QVERIFY(c.rtsp_connect());
            QVERIFY(decode_picture(c));
            QVERIFY(sim.command("rtsp stop", "rtsp stopped"));
            QTRY_VERIFY_WITH_TIMEOUT(!c.decodeVideo(), 10000);
            QVERIFY(!c.rtsp_connect());
            QVERIFY(sim.command("rtsp start", "rtsp started"));
        };
        // The first round starts GStreamer's own lasting threads and sockets.
        one_round();
        if (QTest::currentTestFailed())
            return;
        const int before = open_descriptors();
        for (int i = 0; i < 4; ++i) {
            one_round();
            if (QTest::currentTestFailed())
                return;
        }
        c.rtsp_disconnect();
        QCOMPARE(open_descriptors(), before);
    }

    // Streams that are not H.264/H.265 go through FFmpeg's receive; the record sink gets their
    // units as received, each JPEG picture a key frame.
    void other_codec_plays_through_the_fallback()
    {
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.27", "--camera-type", "3",
                                                                 "--codec", "mjpeg"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec c(QStringLiteral("rtsp://127.0.3.27:8554/live"));
        unit_collector collector;
        c.set_record_sink(&collector);
        QVERIFY(c.rtsp_connect());
        QCOMPARE(c.width, 320);
        QCOMPARE(c.height, 240);
        QCOMPARE(count_lines(QStringLiteral("RTSP连接成功")), 1);
        quint32 previous = quint32(-1);
        for (int i = 0; i < 10; ++i) {
            QVERIFY(decode_picture(c, 30));
            const quint32 n = stamp_of(c.get_decode_image());
            QVERIFY(n != quint32(-1));
            QVERIFY(previous == quint32(-1) || n > previous);
            previous = n;
        }
        QVERIFY(collector.units.size() >= 10);
        for (const recorded_unit &unit : collector.units) {
            QCOMPARE(unit.kind, -1);
            QVERIFY(unit.key);
            QVERIFY(!unit.bytes.isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(test_codec_receive)
#include "test_codec_receive.moc"
