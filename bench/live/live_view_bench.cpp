// Live view pipeline benchmark: the decode thread feeding a 1280x720 live view from the simulator's
// 1920x1080 stream on loopback, compared in the same run with the ffmpeg tool and with the decoder
// alone.
//
//   1. CPU per frame of the whole path (decode, convert, scale, hand-over, paint) against
//      `ffmpeg -i URL -pix_fmt bgra -f null -` on the pre-encoded file served at the frame rate,
//      and the frames that never reached the screen;
//   2. latency from the simulator handing frame N to its RTP payloader to the end of the paint that
//      shows it, against the same figure for decodeVideo() returning it (the decoder alone).
#include "decode_thread.h"
#include "frame_stamp.h"
#include "realtime_view.h"

#include <varnak/codec.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

QString sim_program = QStringLiteral(GIMBAL_SIM_PATH);

double cpu_seconds(const rusage &r)
{
    return r.ru_utime.tv_sec + r.ru_stime.tv_sec + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

double own_cpu()
{
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return cpu_seconds(r);
}

long long steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

class sim_process
{
public:
    ~sim_process() { stop(); }
    bool start(const QStringList &arguments)
    {
        process.start(sim_program, arguments);
        if (!process.waitForStarted(5000))
            return false;
        QByteArray out;
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            if (out.contains("rtsp ready"))
                return true;
        }
        std::fprintf(stderr, "gimbal_sim did not get ready: %s\n", process.readAllStandardError().constData());
        return false;
    }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }

private:
    QProcess process;
};

struct ffmpeg_run
{
    bool ok = false;
    double cpu = 0.0;
};

ffmpeg_run run_ffmpeg(const QString &url, int frames)
{
    const QByteArray u = url.toLocal8Bit();
    const QByteArray n = QByteArray::number(frames);
    const char *argv[] = {"ffmpeg", "-nostdin", "-nostats", "-loglevel", "fatal", "-rtsp_transport", "tcp", "-i",
                          u.constData(), "-frames:v", n.constData(), "-pix_fmt", "bgra", "-f", "null", "-", nullptr};
    ffmpeg_run run;
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.cpu = cpu_seconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

// The live view as the program has it, noting when each new picture has been painted. For latency
// it keeps the top strip of the picture (where the simulator's frame number is), read afterwards.
class timed_view : public realtime_view
{
public:
    timed_view()
        : realtime_view(nullptr, nullptr)
    {
    }
    bool keep_strips = false;
    int painted = 0;
    std::vector<std::pair<long long, QImage>> strips;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        realtime_view::paintEvent(event);
        if (frame.isNull() || frame.cacheKey() == last_key)
            return;
        last_key = frame.cacheKey();
        ++painted;
        if (keep_strips)
            strips.emplace_back(steady_ns(), frame.copy(0, 0, frame.width() * 2 / 3 + 2, frame.width() / 48 * 2 + 4));
    }

private:
    qint64 last_key = 0;
};

// The frame number of a strip painted at view size: scaled back to the stream's width first, since
// the stamp's blocks are laid out for that width.
bool strip_number(const QImage &strip, int view_width, int stream_width, quint32 *n)
{
    const double k = double(stream_width) / view_width;
    QImage full(stream_width, stream_width / 48 * 2 + 8, QImage::Format_RGB32);
    full.fill(Qt::black);
    QPainter p(&full);
    p.drawImage(QRectF(0, 0, strip.width() * k, strip.height() * k), strip);
    p.end();
    return frame_stamp::read(full, n);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[index];
}

QHash<quint32, long long> handed_times(const QString &stamps)
{
    QHash<quint32, long long> handed;
    QFile log(stamps);
    if (!log.open(QIODevice::ReadOnly))
        return handed;
    for (const QByteArray &line : log.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 3 && parts[0] == "/live")
            handed.insert(parts[1].toUInt(), parts[2].toLongLong());
    }
    return handed;
}

struct pipeline_run
{
    bool ok = false;
    int painted = 0;
    quint64 replaced = 0;
    double cpu = 0.0;
    std::vector<std::pair<long long, QImage>> strips;
};

// The decode thread into the view until `frames` pictures have been painted after the first one.
pipeline_run run_pipeline(const QString &url, int frames, QSize view_size, bool keep_strips)
{
    pipeline_run run;
    codec c(url);
    if (!c.rtsp_connect())
        return run;
    timed_view screen;
    screen.resize(view_size);
    screen.show();
    screen.keep_strips = keep_strips;
    decode_thread thread(&c, &screen);
    thread.start_decode();
    // Wakes the waits below now and then; they otherwise sleep until the next event.
    QTimer tick;
    tick.start(100);
    QElapsedTimer waited;
    waited.start();
    while (screen.painted < 1 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double cpu0 = own_cpu();
    const int painted0 = screen.painted;
    const quint64 replaced0 = thread.frames_replaced;
    while (screen.painted - painted0 < frames && waited.elapsed() < 20000 + frames * 200)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    run.cpu = own_cpu() - cpu0;
    run.painted = screen.painted - painted0;
    run.replaced = thread.frames_replaced - replaced0;
    thread.stop_decode();
    run.strips = std::move(screen.strips);
    run.ok = run.painted >= frames;
    return run;
}

// The decoder alone: when decodeVideo() returned each numbered picture.
std::vector<std::pair<quint32, long long>> run_decoder(const QString &url, int frames)
{
    std::vector<std::pair<quint32, long long>> arrivals;
    codec c(url);
    if (!c.rtsp_connect())
        return arrivals;
    int guard = 0;
    int got = 0;
    while (got < frames && ++guard < 100000) {
        if (!c.decodeVideo())
            continue;
        const long long now = steady_ns();
        quint32 n = 0;
        if (frame_stamp::read(c.get_decode_image(), &n))
            arrivals.emplace_back(n, now);
        ++got;
    }
    return arrivals;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Live view pipeline benchmark against gimbal_sim on loopback"));
    parser.addHelpOption();
    const QCommandLineOption address_option("address", "Loopback address for the simulator.", "ip", "127.0.7.20");
    const QCommandLineOption port_option("port", "RTSP port.", "port", "8554");
    const QCommandLineOption resolution_option("resolution", "Stream picture size.", "WxH", "1920x1080");
    const QCommandLineOption view_option("view", "Live view size.", "WxH", "1280x720");
    const QCommandLineOption fps_option("fps", "Frame rate.", "n", "30");
    const QCommandLineOption seconds_option("seconds", "Length of each measured run.", "s", "10");
    const QCommandLineOption sim_option("sim", "gimbal_sim program.", "path", sim_program);
    parser.addOptions({address_option, port_option, resolution_option, view_option, fps_option, seconds_option,
                       sim_option});
    parser.process(app);
    sim_program = parser.value(sim_option);
    qInstallMessageHandler(quiet);

    const QString address = parser.value(address_option);
    const QString port = parser.value(port_option);
    const QString resolution = parser.value(resolution_option);
    const QStringList view_parts = parser.value(view_option).split('x');
    const QSize view_size(view_parts.value(0).toInt(), view_parts.value(1).toInt());
    const int stream_width = resolution.split('x').value(0).toInt();
    const int fps = parser.value(fps_option).toInt();
    const int frames = qMax(30, parser.value(seconds_option).toInt() * fps);
    const QString url = QStringLiteral("rtsp://%1:%2/live").arg(address, port);
    const QStringList common = {"--address", address, "--rtsp-port", port, "--camera-type", "3", "--camera-http-port",
                                "0", "--gimbal-port", "2000"};

    QTemporaryDir dir;
    const QString file = dir.filePath("scene.h264");
    {
        std::printf("encoding %d frames of %s for the file loop...\n", 2 * fps * 5, qPrintable(resolution));
        std::fflush(stdout);
        QProcess encoder;
        encoder.start(sim_program, {"--resolution", resolution, "--fps", QString::number(fps), "--frames",
                                    QString::number(2 * fps * 5), "--encode-to", file});
        if (!encoder.waitForFinished(600000) || encoder.exitCode() != 0) {
            std::fprintf(stderr, "encoding failed: %s\n", encoder.readAllStandardError().constData());
            return 1;
        }
    }
    std::printf("\nstream %s, %s at %d fps into a %dx%d view, %d frames per run\n", qPrintable(url),
                qPrintable(resolution), fps, view_size.width(), view_size.height(), frames);

    // 1. CPU per frame of the whole path on the paced file; ffmpeg's figure is the difference of a run
    //    of 2N and one of N frames, so its start-up is left out as ours is.
    {
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", QString::number(fps), "--loop-file", file}))
            return 1;
        const pipeline_run ours = run_pipeline(url, frames, view_size, false);
        const ffmpeg_run ref_n = run_ffmpeg(url, frames);
        const ffmpeg_run ref_2n = run_ffmpeg(url, 2 * frames);
        if (!ours.ok || !ref_n.ok || !ref_2n.ok) {
            std::fprintf(stderr, "CPU phase failed (ours %d with %d painted, ffmpeg %d/%d)\n", ours.ok, ours.painted,
                         ref_n.ok, ref_2n.ok);
            return 1;
        }
        const double our_ms = 1000.0 * ours.cpu / ours.painted;
        const double ref_ms = 1000.0 * (ref_2n.cpu - ref_n.cpu) / frames;
        std::printf("\n[cpu] paced file, decode + convert + scale + hand-over + paint\n");
        std::printf("  ours   : %.2f ms CPU per frame (%d frames painted, %.2f s CPU)\n", our_ms, ours.painted,
                    ours.cpu);
        std::printf("  ffmpeg : %.2f ms CPU per frame (decode and BGRA conversion at stream size)\n", ref_ms);
        std::printf("  ratio ours/ffmpeg = %.3f (target <= 1.3)\n", our_ms / ref_ms);
        std::printf("  frames replaced before they were painted: %llu (target 0)\n",
                    static_cast<unsigned long long>(ours.replaced));
    }

    // 2. Latency on the live stream: to the paint, and to decodeVideo() alone, each in its own run.
    {
        const QString stamps = dir.filePath("stamps-view.txt");
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", QString::number(fps), "--resolution", resolution,
                                            "--stamp-log", stamps}))
            return 1;
        const pipeline_run ours = run_pipeline(url, frames, view_size, true);
        sim.stop();
        const QHash<quint32, long long> handed = handed_times(stamps);
        std::vector<double> to_paint;
        for (const auto &[at, strip] : ours.strips) {
            quint32 n = 0;
            if (!strip_number(strip, view_size.width(), stream_width, &n) || int(n) < fps)
                continue;  // the first second holds the burst read while the stream was probed
            const auto found = handed.constFind(n);
            if (found != handed.constEnd())
                to_paint.push_back((at - found.value()) / 1e6);
        }

        const QString stamps2 = dir.filePath("stamps-decoder.txt");
        sim_process sim2;
        if (!sim2.start(common + QStringList{"--fps", QString::number(fps), "--resolution", resolution,
                                             "--stamp-log", stamps2}))
            return 1;
        const auto arrivals = run_decoder(url, frames);
        sim2.stop();
        const QHash<quint32, long long> handed2 = handed_times(stamps2);
        std::vector<double> to_decoder;
        for (const auto &[n, at] : arrivals) {
            const auto found = handed2.constFind(n);
            if (found != handed2.constEnd() && int(n) >= fps)
                to_decoder.push_back((at - found.value()) / 1e6);
        }
        if (to_paint.empty() || to_decoder.empty()) {
            std::fprintf(stderr, "latency phase failed (%zu painted, %zu decoded frames read)\n", to_paint.size(),
                         to_decoder.size());
            return 1;
        }
        const double paint_median = percentile(to_paint, 0.5);
        const double decoder_median = percentile(to_decoder, 0.5);
        std::printf("\n[latency] live scene, payloader hand-off to ...\n");
        std::printf("  ... decodeVideo() return : median %.1f ms, p95 %.1f ms (%zu frames)\n", decoder_median,
                    percentile(to_decoder, 0.95), to_decoder.size());
        std::printf("  ... painted in the view  : median %.1f ms, p95 %.1f ms (%zu frames)\n", paint_median,
                    percentile(to_paint, 0.95), to_paint.size());
        std::printf("  added by the view path   : %.1f ms median (target <= 5 ms)\n", paint_median - decoder_median);
    }
    return 0;
}
