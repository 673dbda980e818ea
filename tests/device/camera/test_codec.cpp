// The RTSP decoder against the device simulator's real RTSP server (gst-rtsp-server + x264), on
// loopback addresses of its own.
#include <varnak/codec.h>

#include "camera/ffmpeg_codec.h"
#include "camera/gst_receiver.h"
#include "codec_test_support.h"
#include "frame_stamp.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

class test_codec : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(sim_program), qPrintable(sim_program));
        previous_handler = qInstallMessageHandler(capture_log);
    }
    void init() { log_lines.clear(); }

    void before_any_connection()
    {
        codec c(QStringLiteral("rtsp://127.0.3.10:8554/live"));
        QVERIFY(!c.decodeVideo());
        QVERIFY(c.get_decode_image().isNull());
        QCOMPARE(c.width, 0);
        QCOMPARE(c.height, 0);
        QVERIFY2(log_lines.isEmpty(), qPrintable(log_lines.join('|')));
    }

    void connects_and_decodes_stamped_pictures()
    {
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.10", "--camera-type", "3"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));

        codec c(QStringLiteral("rtsp://127.0.3.10:8554/live"));
        QVERIFY(c.rtsp_connect());
        QCOMPARE(c.width, 320);
        QCOMPARE(c.height, 240);
        QCOMPARE(count_lines(QStringLiteral("RTSP连接成功")), 1);
        QCOMPARE(count_lines(QStringLiteral("connect end")), 1);
        // A misspelt open option is silently ignored by FFmpeg; the decoder reports leftovers.
        QCOMPARE(count_lines(QStringLiteral("option not applied")), 0);

        QVERIFY(decode_picture(c));
        QImage first = c.get_decode_image();
        QCOMPARE(first.size(), QSize(320, 240));
        QCOMPARE(first.format(), QImage::Format_RGB32);
        const quint32 n0 = stamp_of(first);
        QVERIFY2(n0 != quint32(-1), "frame number not readable: picture garbled");

        // One packet in, its picture out: consecutive pictures carry consecutive numbers, so no
        // picture is held back or skipped by the decoder.
        quint32 previous = n0;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(decode_picture(c));
            const quint32 n = stamp_of(c.get_decode_image());
            QCOMPARE(n, previous + 1);
            previous = n;
        }
        // The returned picture is a copy: the next decode does not change it.
        const QImage kept = c.get_decode_image();
        const QImage kept_copy = kept.copy();
        QVERIFY(decode_picture(c));
        QCOMPARE(kept, kept_copy);
    }

    // The paths of every camera type, directly (port as given) and through the relay ("/0x<id>").
    void serves_every_camera_path_data()
    {
        QTest::addColumn<int>("camera_type");
        QTest::addColumn<QString>("url");
        const QString direct = QStringLiteral("rtsp://admin:pqlaz@127.0.3.11:8554");
        const QString plain = QStringLiteral("rtsp://127.0.3.11:8554");
        QTest::newRow("1 first") << 1 << direct + "/cam/realmonitor?channel=1&subtype=2";
        QTest::newRow("1 relay") << 1 << plain + "/0xA1B2/subtype=2";
        QTest::newRow("2 first") << 2 << direct + "/cam/realmonitor?channel=1&subtype=1";
        QTest::newRow("2 second") << 2 << direct + "/cam/realmonitor?channel=1&subtype=2";
        QTest::newRow("2 relay first") << 2 << plain + "/0xA1B2/subtype=1";
        QTest::newRow("2 relay second") << 2 << plain + "/0xA1B2/subtype=2";
        QTest::newRow("3") << 3 << plain + "/live";
        QTest::newRow("3 relay") << 3 << plain + "/0xA1B2";
        QTest::newRow("4") << 4 << plain + "/ch1/sub/av_stream";
        QTest::newRow("4 relay") << 4 << plain + "/0xA1B2";
        QTest::newRow("5") << 5 << plain + "/user=admin&password=&channel=1&stream=0.sdp?";
        QTest::newRow("6") << 6 << plain + "/livestream/12";
        QTest::newRow("7 first") << 7 << direct + "/cam/realmonitor?channel=1&subtype=1&proto=Private3";
        QTest::newRow("7 second") << 7 << direct + "/cam/realmonitor?channel=2&subtype=1&proto=Private3";
    }
    void serves_every_camera_path()
    {
        QFETCH(int, camera_type);
        QFETCH(QString, url);
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.11", "--device-id", "A1B2",
                                                                 "--camera-type", QString::number(camera_type)});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec c(url);
        QVERIFY(c.rtsp_connect());
        QVERIFY(decode_picture(c));
        QVERIFY(stamp_of(c.get_decode_image()) != quint32(-1));
    }

    void wrong_path_fails_with_the_url_in_the_log()
    {
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.11", "--camera-type", "1"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        // Type 1 serves only the sub-stream.
        const QString url = QStringLiteral("rtsp://127.0.3.11:8554/cam/realmonitor?channel=1&subtype=1");
        codec c(url);
        QVERIFY(!c.rtsp_connect());
        QCOMPARE(count_lines(QStringLiteral("连接失败: ") + url), 1);
        QVERIFY(!c.decodeVideo());
    }

    void silent_server_times_out()
    {
        // The kernel completes the TCP handshake; nobody ever answers the RTSP request.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress(QStringLiteral("127.0.3.12")), 0));
        const QString url = QStringLiteral("rtsp://127.0.3.12:%1/live").arg(silent.serverPort());
        codec c(url);
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!c.rtsp_connect());
        const qint64 took = timer.elapsed();
        // The 1 s socket time-out, with room for a loaded machine; a connect without one would hang.
        QVERIFY2(took >= 900 && took < 5000, qPrintable(QString::number(took)));
        QCOMPARE(count_lines(QStringLiteral("连接失败: ") + url), 1);
        QVERIFY(!c.decodeVideo());
    }

    void connecting_twice_replaces_the_connection()
    {
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.13", "--camera-type", "3"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec c(QStringLiteral("rtsp://127.0.3.13:8554/live"));
        QVERIFY(c.rtsp_connect());
        for (int i = 0; i < 10; ++i)
            QVERIFY(decode_picture(c));
        QVERIFY(stamp_of(c.get_decode_image()) >= 9);

        QVERIFY(c.rtsp_connect());
        // The first connection was closed on the device side and exactly one connection is left; the
        // receiver may open a short-lived extra session while it sets up, so count what is still open.
        const auto open_sessions = [&sim] {
            return sim.console().count("rtsp client connected") - sim.console().count("rtsp client closed");
        };
        QTRY_VERIFY(sim.console().count("rtsp client closed") >= 1);
        QTRY_COMPARE(open_sessions(), 1);
        QVERIFY(decode_picture(c));
        QVERIFY(stamp_of(c.get_decode_image()) < 9);
        QCOMPARE(count_lines(QStringLiteral("option not applied")), 0);

        c.rtsp_disconnect();
        QTRY_COMPARE(open_sessions(), 0);
        const QImage last = c.get_decode_image();
        QVERIFY(!c.decodeVideo());
        QCOMPARE(c.get_decode_image(), last);
    }

    // A server that sends RTP only over UDP (VLC's, some relays) answers a request for RTP on the
    // RTSP connection with "461 Unsupported transport": both receive paths then connect over UDP and
    // say so in one line; against the usual server they stay on TCP. Either way the log reports one
    // connection, and the refused attempt leaves no session open on the device.
    void transport_data()
    {
        QTest::addColumn<bool>("low_latency");
        QTest::addColumn<bool>("udp_only");
        QTest::newRow("gstreamer, server with udp only") << true << true;
        QTest::newRow("ffmpeg, server with udp only") << false << true;
        QTest::newRow("gstreamer, usual server") << true << false;
        QTest::newRow("ffmpeg, usual server") << false << false;
    }
    void transport()
    {
        QFETCH(bool, low_latency);
        QFETCH(bool, udp_only);
        video_sim sim;
        QStringList arguments = small_live + QStringList{"--address", "127.0.3.30", "--camera-type", "3"};
        if (udp_only)
            arguments << "--rtsp-udp-only";
        const QString failed = sim.start(arguments);
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QCOMPARE(sim.console().contains("rtsp transport: udp only (tcp refused)"), udp_only);

        gst_receiver::set_enabled(low_latency);
        const auto both_paths_again = qScopeGuard([] { gst_receiver::set_enabled(true); });
        codec c(QStringLiteral("rtsp://127.0.3.30:8554/live"));
        QVERIFY(c.rtsp_connect());
        QCOMPARE(c.width, 320);
        QCOMPARE(c.height, 240);
        QCOMPARE(count_lines(QStringLiteral("rtsp transport: udp (the server refused tcp)")), udp_only ? 1 : 0);
        QCOMPARE(count_lines(QStringLiteral("rtsp transport: tcp")), udp_only ? 0 : 1);
        QCOMPARE(count_lines(QStringLiteral("RTSP连接成功")), 1);
        QCOMPARE(count_lines(QStringLiteral("连接失败")), 0);
        QCOMPARE(count_lines(QStringLiteral("Cannot find")), 0);
        // Also the transport option itself: a name FFmpeg does not know would be left over.
        QCOMPARE(count_lines(QStringLiteral("option not applied")), 0);

        // Pictures of the live scene, in order. Datagrams on a loaded machine may be dropped, and a
        // picture that lost one can come out damaged: a few unreadable numbers are allowed.
        int readable = 0;
        quint32 previous = 0;
        for (int i = 0; i < 20; ++i) {
            QVERIFY(decode_picture(c));
            const quint32 n = stamp_of(c.get_decode_image());
            if (n == quint32(-1))
                continue;
            QVERIFY2(readable == 0 || n > previous, qPrintable(QStringLiteral("%1 after %2").arg(n).arg(previous)));
            previous = n;
            ++readable;
        }
        QVERIFY2(readable >= 15, qPrintable(QString::number(readable)));

        const auto open_sessions = [&sim] {
            return sim.console().count("rtsp client connected") - sim.console().count("rtsp client closed");
        };
        QTRY_COMPARE(open_sessions(), 1);
        QVERIFY(sim.console().count("rtsp client connected") >= (udp_only ? 2 : 1));
        c.rtsp_disconnect();
        QTRY_COMPARE(open_sessions(), 0);
    }

    // A camera with a microphone: only its video is set up, so every read is a video unit (a picture,
    // or a unit without one, which is logged); the recording gets every video unit's bytes, and only
    // while it is open.
    void audio_and_raw_recording()
    {
        video_sim sim;
        const QString failed =
            sim.start(small_live + QStringList{"--address", "127.0.3.14", "--camera-type", "3", "--audio"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec c(QStringLiteral("rtsp://127.0.3.14:8554/live"));
        chunk_recorder recorder;
        QVERIFY(recorder.open(QIODevice::WriteOnly));
        c.raw_record_device = &recorder;
        QVERIFY(c.rtsp_connect());
        log_lines.clear();

        int pictures = 0;
        int silent_false = 0;
        for (int i = 0; i < 60; ++i) {
            const int lines_before = log_lines.size();
            if (c.decodeVideo())
                ++pictures;
            else if (log_lines.size() == lines_before)
                ++silent_false;
        }
        QCOMPARE(silent_false, 0);
        QVERIFY(pictures >= 20);
        QCOMPARE(count_lines(QStringLiteral("获取视频帧失败")), 0);
        // Video packets = pictures + packets that gave no picture (those log "解码失败").
        QCOMPARE(recorder.chunks.size(), pictures + count_lines(QStringLiteral("解码失败")));
        for (const QByteArray &chunk : recorder.chunks)
            QVERIFY2(chunk.startsWith(QByteArray("\0\0\0\1", 4)) || chunk.startsWith(QByteArray("\0\0\1", 3)),
                     chunk.left(8).toHex().constData());

        // Set but closed: nothing written, decoding goes on.
        recorder.close();
        const int written = recorder.chunks.size();
        for (int i = 0; i < 5; ++i)
            QVERIFY(decode_picture(c));
        QCOMPARE(recorder.chunks.size(), written);

        QBuffer never_opened;
        c.raw_record_device = &never_opened;
        QVERIFY(decode_picture(c));
        QCOMPARE(never_opened.size(), 0);
    }

    void recording_plays_as_h264()
    {
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        if (ffprobe.isEmpty())
            QSKIP("ffprobe not installed");
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.15", "--camera-type", "3"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("backup.h264")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        codec c(QStringLiteral("rtsp://127.0.3.15:8554/live"));
        c.raw_record_device = &file;
        QVERIFY(c.rtsp_connect());
        for (int i = 0; i < 30; ++i)
            QVERIFY(decode_picture(c));
        file.close();

        QProcess probe;
        probe.start(ffprobe, {"-v", "error", "-count_frames", "-show_entries",
                              "stream=codec_name,width,height,nb_read_frames", "-of", "default=noprint_wrappers=1",
                              file.fileName()});
        QVERIFY(probe.waitForFinished(20000));
        const QString report = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QVERIFY2(report.contains("codec_name=h264"), qPrintable(report));
        QVERIFY2(report.contains("width=320") && report.contains("height=240"), qPrintable(report));
        const QRegularExpressionMatch frames = QRegularExpression("nb_read_frames=(\\d+)").match(report);
        QVERIFY2(frames.hasMatch() && frames.captured(1).toInt() >= 30, qPrintable(report));
    }

    void stream_that_stops()
    {
        video_sim sim;
        const QString failed = sim.start(small_live + QStringList{"--address", "127.0.3.16", "--camera-type", "3"});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec c(QStringLiteral("rtsp://127.0.3.16:8554/live"));
        QVERIFY(c.rtsp_connect());
        for (int i = 0; i < 5; ++i)
            QVERIFY(decode_picture(c));

        // The device freezes: what is in flight still decodes, then a read gives up after about
        // the socket time-out.
        sim.signal(SIGSTOP);
        QElapsedTimer timer;
        bool failed_read = false;
        for (int i = 0; i < 100 && !failed_read; ++i) {
            timer.start();
            failed_read = !c.decodeVideo() && count_lines(QStringLiteral("获取视频帧失败")) > 0;
        }
        QVERIFY(failed_read);
        // The failing read ends with the 1 s socket time-out (about 1.0 s measured), not later.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        const QImage last = c.get_decode_image();
        QVERIFY(!last.isNull());
        QVERIFY(stamp_of(last) != quint32(-1));

        // And it is gone for good: reads keep failing, the last picture stays.
        sim.stop();
        QVERIFY(!c.decodeVideo());
        QCOMPARE(c.get_decode_image(), last);
    }

    // The decoder is set up so that each packet's picture leaves in the call that fed the packet
    // (frame threading would hold pictures back by one packet per thread).
    void every_packet_gives_its_picture_at_once()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.h264"));
        QProcess encoder;
        encoder.setProcessEnvironment(sim_environment());
        encoder.start(sim_program, {"--resolution", "320x240", "--frames", "12", "--fps", "30", "--encode-to", path});
        QVERIFY(encoder.waitForFinished(60000));
        QCOMPARE(encoder.exitCode(), 0);

        AVFormatContext *input = nullptr;
        QCOMPARE(avformat_open_input(&input, path.toLocal8Bit().constData(), nullptr, nullptr), 0);
        const auto close_input = qScopeGuard([&] { avformat_close_input(&input); });
        QVERIFY(avformat_find_stream_info(input, nullptr) >= 0);
        const AVCodec *decoder = nullptr;
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        QVERIFY(index >= 0);
        AVCodecContext *context = avcodec_alloc_context3(decoder);
        QCOMPARE(avcodec_parameters_to_context(context, input->streams[index]->codecpar), 0);
        ffmpeg_codec state(context, decoder);
        QVERIFY(state.is_open());
        QVERIFY(state.last_image().isNull());

        AVPacket *packet = av_packet_alloc();
        const auto free_packet = qScopeGuard([&] { av_packet_free(&packet); });
        quint32 expected = 0;
        while (av_read_frame(input, packet) >= 0) {
            const bool picture = state.decode(packet, QString());
            av_packet_unref(packet);
            QVERIFY2(picture, qPrintable(QStringLiteral("packet %1 gave no picture").arg(expected)));
            QCOMPARE(stamp_of(state.last_image()), expected);
            ++expected;
        }
        QCOMPARE(expected, 12u);
    }

    // Pictures asked for at another size come out of the conversion at that size, with the picture
    // that the full-size conversion gives scaled to it (aspect ratio ignored); a size of zero or less
    // in either direction keeps the stream's size; the asked size can change between pictures. The
    // 1000-pixel width is one at which the vector colour conversion wrote past rows of exactly
    // 4 x 1000 bytes.
    void pictures_at_the_asked_size_data()
    {
        QTest::addColumn<QList<QSize>>("asked");
        QTest::addColumn<QList<QSize>>("expected");
        const QSize full(320, 240);
        QTest::newRow("stream size") << QList<QSize>{QSize(0, 0)} << QList<QSize>{full};
        QTest::newRow("smaller") << QList<QSize>{QSize(160, 120)} << QList<QSize>{QSize(160, 120)};
        QTest::newRow("other aspect, odd") << QList<QSize>{QSize(201, 75)} << QList<QSize>{QSize(201, 75)};
        QTest::newRow("larger, 1000 wide") << QList<QSize>{QSize(1000, 700)} << QList<QSize>{QSize(1000, 700)};
        QTest::newRow("one side unknown") << QList<QSize>{QSize(-1, 50), QSize(100, 0)} << QList<QSize>{full, full};
        QTest::newRow("resized mid-stream")
            << QList<QSize>{QSize(160, 120), QSize(97, 301), QSize(0, 0), QSize(320, 240), QSize(160, 120)}
            << QList<QSize>{QSize(160, 120), QSize(97, 301), full, full, QSize(160, 120)};
    }
    void pictures_at_the_asked_size()
    {
        QFETCH(QList<QSize>, asked);
        QFETCH(QList<QSize>, expected);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.h264"));
        QProcess encoder;
        encoder.setProcessEnvironment(sim_environment());
        encoder.start(sim_program, {"--resolution", "320x240", "--frames", "12", "--fps", "30", "--encode-to", path});
        QVERIFY(encoder.waitForFinished(60000));
        QCOMPARE(encoder.exitCode(), 0);

        // Two decoders over the same packets: one at the stream's size as the reference, one asked.
        AVFormatContext *input = nullptr;
        QCOMPARE(avformat_open_input(&input, path.toLocal8Bit().constData(), nullptr, nullptr), 0);
        const auto close_input = qScopeGuard([&] { avformat_close_input(&input); });
        QVERIFY(avformat_find_stream_info(input, nullptr) >= 0);
        const AVCodec *decoder = nullptr;
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        QVERIFY(index >= 0);
        auto context_for = [&] {
            AVCodecContext *context = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(context, input->streams[index]->codecpar);
            return context;
        };
        ffmpeg_codec reference(context_for(), decoder);
        ffmpeg_codec scaled(context_for(), decoder);
        QVERIFY(reference.is_open() && scaled.is_open());

        AVPacket *packet = av_packet_alloc();
        const auto free_packet = qScopeGuard([&] { av_packet_free(&packet); });
        int n = 0;
        while (av_read_frame(input, packet) >= 0) {
            const int step = qMin(n * int(asked.size()) / 12, int(asked.size()) - 1);
            scaled.set_output_size(asked[step].width(), asked[step].height());
            QVERIFY(reference.decode(packet, QString()));
            QVERIFY(scaled.decode(packet, QString()));
            av_packet_unref(packet);
            const QImage got = scaled.last_image();
            QCOMPARE(got.size(), expected[step]);
            QCOMPARE(got.format(), QImage::Format_RGB32);
            // Smaller pictures take the source pixel nearest to each output pixel's centre (within a
            // 2 x 2 block the colour may come from a neighbouring chroma sample); larger ones are
            // filtered, and filters differ a little. A wrong size, stride or colour order is far off.
            const QSize stream_size = reference.last_image().size();
            const bool smaller = got.width() <= stream_size.width() && got.height() <= stream_size.height();
            const QImage full_size = reference.last_image();
            QImage want = full_size.scaled(got.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (smaller) {
                for (int y = 0; y < got.height(); ++y)
                    for (int x = 0; x < got.width(); ++x)
                        want.setPixel(x, y, full_size.pixel((2 * x + 1) * full_size.width() / (2 * got.width()),
                                                            (2 * y + 1) * full_size.height() / (2 * got.height())));
            }
            qint64 difference = 0;
            for (int y = 0; y < got.height(); ++y) {
                const QRgb *a = reinterpret_cast<const QRgb *>(got.constScanLine(y));
                const QRgb *b = reinterpret_cast<const QRgb *>(want.constScanLine(y));
                for (int x = 0; x < got.width(); ++x)
                    difference += qAbs(qRed(a[x]) - qRed(b[x])) + qAbs(qGreen(a[x]) - qGreen(b[x]))
                                  + qAbs(qBlue(a[x]) - qBlue(b[x]));
            }
            const double mean = double(difference) / (3.0 * got.width() * got.height());
            QVERIFY2(mean < (smaller ? 3.0 : 12.0),
                     qPrintable(QStringLiteral("picture %1: mean difference %2").arg(n).arg(mean)));
            ++n;
        }
        QCOMPARE(n, 12);
    }

    // The conversion split over threads gives every pixel the single-threaded conversion gives, at
    // the stream's size (plain colour conversion), smaller (nearest samples) and at odd or larger
    // sizes (filtered), with a thread count that leaves bands of odd heights.
    void conversion_threads_change_no_pixel()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scene.h264"));
        QProcess encoder;
        encoder.setProcessEnvironment(sim_environment());
        encoder.start(sim_program, {"--resolution", "320x240", "--frames", "12", "--fps", "30", "--encode-to", path});
        QVERIFY(encoder.waitForFinished(60000));
        QCOMPARE(encoder.exitCode(), 0);

        AVFormatContext *input = nullptr;
        QCOMPARE(avformat_open_input(&input, path.toLocal8Bit().constData(), nullptr, nullptr), 0);
        const auto close_input = qScopeGuard([&] { avformat_close_input(&input); });
        QVERIFY(avformat_find_stream_info(input, nullptr) >= 0);
        const AVCodec *decoder = nullptr;
        const int index = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        QVERIFY(index >= 0);
        auto state_with = [&](int threads) {
            ffmpeg_codec::set_conversion_threads(threads);
            AVCodecContext *context = avcodec_alloc_context3(decoder);
            avcodec_parameters_to_context(context, input->streams[index]->codecpar);
            return std::make_unique<ffmpeg_codec>(context, decoder);
        };
        const auto single = state_with(1);
        const auto split = state_with(3);
        ffmpeg_codec::set_conversion_threads(0);
        QVERIFY(single->is_open() && split->is_open());

        const QList<QSize> sizes{QSize(0, 0), QSize(160, 120), QSize(201, 75), QSize(97, 301), QSize(1000, 700),
                                 QSize(320, 239)};
        AVPacket *packet = av_packet_alloc();
        const auto free_packet = qScopeGuard([&] { av_packet_free(&packet); });
        int n = 0;
        while (av_read_frame(input, packet) >= 0) {
            const QSize size = sizes[n % sizes.size()];
            single->set_output_size(size.width(), size.height());
            split->set_output_size(size.width(), size.height());
            QVERIFY(single->decode(packet, QString()));
            QVERIFY(split->decode(packet, QString()));
            av_packet_unref(packet);
            QCOMPARE(split->last_image().size(), single->last_image().size());
            QVERIFY2(split->last_image() == single->last_image(),
                     qPrintable(QStringLiteral("picture %1 at %2x%3 differs").arg(n).arg(size.width()).arg(size.height())));
            ++n;
        }
        QCOMPARE(n, 12);
    }

    // A camera that changes its picture size mid-stream: the converter follows, no garbage.
    void picture_size_change()
    {
        QTemporaryDir dir;
        const QString small = dir.filePath(QStringLiteral("small.h264"));
        const QString large = dir.filePath(QStringLiteral("large.h264"));
        for (const auto &[path, size] : {std::pair{small, QStringLiteral("320x240")}, std::pair{large, QStringLiteral("480x272")}}) {
            QProcess encoder;
            encoder.setProcessEnvironment(sim_environment());
            encoder.start(sim_program, {"--resolution", size, "--frames", "10", "--fps", "30", "--encode-to", path});
            QVERIFY(encoder.waitForFinished(60000));
            QCOMPARE(encoder.exitCode(), 0);
        }
        QFile joined(dir.filePath(QStringLiteral("joined.h264")));
        QVERIFY(joined.open(QIODevice::WriteOnly));
        for (const QString &path : {small, large}) {
            QFile part(path);
            QVERIFY(part.open(QIODevice::ReadOnly));
            joined.write(part.readAll());
        }
        joined.close();

        video_sim sim;
        const QString failed = sim.start({"--address", "127.0.3.17", "--rtsp-port", "8554", "--camera-type", "3",
                                          "--fps", "30", "--loop-file", joined.fileName()});
        QVERIFY2(failed.isEmpty(), qPrintable(failed));
        codec c(QStringLiteral("rtsp://127.0.3.17:8554/live"));
        QVERIFY(c.rtsp_connect());
        QCOMPARE(c.width, 320);
        QSet<QString> sizes;
        for (int i = 0; i < 25; ++i) {
            QVERIFY(decode_picture(c));
            const QImage picture = c.get_decode_image();
            QVERIFY2(stamp_of(picture) < 10, qPrintable(QString::number(i)));
            sizes << QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height());
        }
        QCOMPARE(sizes, (QSet<QString>{"320x240", "480x272"}));
    }
};

QTEST_GUILESS_MAIN(test_codec)
#include "test_codec.moc"
