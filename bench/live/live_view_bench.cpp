// Live view pipeline benchmark: the decode thread feeding a 1280x720 live view from the simulator's
// 1920x1080 stream on loopback, compared in the same run with the ffmpeg tool and with the decoder
// alone.
//
//   1. CPU per frame of the whole path (decode, convert, scale, hand-over, paint) against
//      `ffmpeg -i URL -pix_fmt bgra -f null -` on the pre-encoded file served at the frame rate,
//      and the frames that never reached the screen;
//   2. latency from the simulator handing frame N to its RTP payloader to the end of the paint that
//      shows it, against the same figure for decodeVideo() returning it (the decoder alone);
//   3. both again with the PC tracker following a box, and for every run the time the GUI thread
//      spends painting a new picture and the pictures that were decoded but never painted.
#include "decode_thread.h"
#include "frame_stamp.h"
#include "gimbal_control.h"
#include "realtime_view.h"

#include <oskel/tracking_cv.h>
#include <varnak/codec.h>
#include <varnak/gimbal_settings.h>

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
#include <csignal>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/prctl.h>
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

double gui_thread_cpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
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

// A child that dies with the bench: a crash or an interrupted run leaves no simulator behind holding
// the address and port for the next run.
class child_process : public QProcess
{
protected:
    void setupChildProcess() override { prctl(PR_SET_PDEATHSIG, SIGKILL); }
};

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
    child_process process;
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
    // The spawned ffmpeg ends by itself after its frames, or when the simulator (which dies with the
    // bench) closes the stream.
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

// The live view as the program has it, noting when each new picture has been painted and how long
// the GUI thread spent painting it. For latency it keeps the top strip of the picture (where the
// simulator's frame number is), read afterwards.
class timed_view : public realtime_view
{
public:
    explicit timed_view(gimbal_control *controller)
        : realtime_view(nullptr, controller)
    {
    }
    bool keep_strips = false;
    int painted = 0;
    std::vector<double> paint_ms;
    std::vector<std::pair<long long, QImage>> strips;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        const long long began = steady_ns();
        realtime_view::paintEvent(event);
        const long long ended = steady_ns();
        if (frame.isNull() || frame.cacheKey() == last_key)
            return;
        last_key = frame.cacheKey();
        ++painted;
        paint_ms.push_back((ended - began) / 1e6);
        if (keep_strips)
            strips.emplace_back(ended, frame.copy(0, 0, frame.width() * 2 / 3 + 2, frame.width() / 48 * 2 + 4));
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
    quint64 replaced = 0;        // replaced in the decode thread's mailbox before the GUI thread took them
    long long not_painted = 0;   // handed to the view but replaced there before a paint showed them
    std::vector<int> replaced_at; // paints counted when each replacement was seen (a burst at the start or mid-run)
    int tracked = 0;             // paints in which the PC tracker reported the box (softwareTrack sent)
    quint64 stepped_in_thread = 0;  // pictures the decode thread put through the tracker
    double cpu = 0.0;
    double gui_cpu = 0.0;        // of it, in the GUI thread (hand-over, paint of the view and its buttons)
    double seconds = 0.0;
    std::vector<double> paint_ms;
    std::vector<std::pair<long long, QImage>> strips;
};

// Where in a run pictures were replaced unseen: after which paint each replacement was noticed.
void print_replacements(const pipeline_run &run)
{
    if (run.replaced_at.empty())
        return;
    std::printf("      replacements seen after paint");
    for (const int at : run.replaced_at)
        std::printf(" %d", at);
    std::printf(" of %d\n", run.painted);
}

// The decode thread into the view until `frames` pictures have been painted after the first one. With
// `track`, the PC tracker follows a box in the middle of the picture from the first painted picture on,
// as after the operator dragged it in tracking mode with tracking on the PC.
pipeline_run run_pipeline(const QString &url, int frames, QSize view_size, bool keep_strips, bool track)
{
    pipeline_run run;
    gimbal_control controller;
    codec &c = *controller.first_codec;
    c.reset_url(url);
    if (!c.rtsp_connect())
        return run;
    controller.gimbal_settings->hardware_track = !track;
    int sent = 0;
    QObject::connect(controller.gimbal_settings, &gimbal_settings::writeData_sig, [&sent] { ++sent; });
    timed_view screen(&controller);
    screen.resize(view_size);
    // Buttons laid out and shown as the view area has them over the picture.
    screen.update_view();
    screen.show();
    screen.keep_strips = keep_strips;
    decode_thread thread(&c, nullptr);
    screen.set_decode_thread(&thread);
    long long delivered = 0;
    QObject::connect(&thread, &decode_thread::send_img, &screen, [&delivered] { ++delivered; },
                     Qt::DirectConnection);
    thread.start_decode();
    // Wakes the waits below now and then; they otherwise sleep until the next event.
    QTimer tick;
    tick.start(100);
    QElapsedTimer waited;
    waited.start();
    while (screen.painted < 1 && waited.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (track && !screen.frame.isNull()) {
        const QSize size = screen.frame.size();
        const QRect box(size.width() / 2 - size.width() / 12, size.height() / 2 - size.height() / 12,
                        size.width() / 6, size.height() / 6);
        if (!screen.pc_tracker->start(screen.frame, QRectF(box))) {
            std::fprintf(stderr, "the tracker refused the box\n");
            thread.stop_decode();
            return run;
        }
        controller.track_mode = true;
    }
    const double cpu0 = own_cpu();
    const double gui0 = gui_thread_cpu();
    const int painted0 = screen.painted;
    const quint64 replaced0 = thread.frames_replaced;
    const long long delivered0 = delivered;
    const int sent0 = sent;
    const quint64 stepped0 = thread.frames_tracked;
    const size_t paints0 = screen.paint_ms.size();
    QElapsedTimer measured;
    measured.start();
    quint64 replaced_seen = replaced0;
    while (screen.painted - painted0 < frames && waited.elapsed() < 20000 + frames * 200) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        for (const quint64 now = thread.frames_replaced; replaced_seen < now; ++replaced_seen)
            run.replaced_at.push_back(screen.painted - painted0);
    }
    run.cpu = own_cpu() - cpu0;
    run.gui_cpu = gui_thread_cpu() - gui0;
    run.seconds = measured.elapsed() / 1000.0;
    run.painted = screen.painted - painted0;
    run.replaced = thread.frames_replaced - replaced0;
    // The picture handed over last may still wait for its paint.
    run.not_painted = std::max(0LL, (delivered - delivered0) - run.painted - 1);
    run.tracked = sent - sent0;
    run.stepped_in_thread = thread.frames_tracked - stepped0;
    thread.stop_decode();
    controller.track_mode = false;
    run.paint_ms.assign(screen.paint_ms.begin() + paints0, screen.paint_ms.end());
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
    const QCommandLineOption address_option("address", "Loopback address for the simulator.", "ip", "127.0.13.20");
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
        child_process encoder;
        encoder.start(sim_program, {"--resolution", resolution, "--fps", QString::number(fps), "--frames",
                                    QString::number(2 * fps * 5), "--encode-to", file});
        if (!encoder.waitForFinished(600000) || encoder.exitCode() != 0) {
            std::fprintf(stderr, "encoding failed: %s\n", encoder.readAllStandardError().constData());
            return 1;
        }
    }
    std::printf("\nstream %s, %s at %d fps into a %dx%d view, %d frames per run\n", qPrintable(url),
                qPrintable(resolution), fps, view_size.width(), view_size.height(), frames);

    // 1. CPU per frame of the whole path on the paced file, without and with the PC tracker; ffmpeg's
    //    figure is the difference of a run of 2N and one of N frames, so its start-up is left out as
    //    ours is.
    {
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", QString::number(fps), "--loop-file", file}))
            return 1;
        const pipeline_run ours = run_pipeline(url, frames, view_size, false, false);
        // ffmpeg's own figure swings by half from one pair of runs to the next (its frame threads
        // wait on each other differently each time): the median of three pairs is the reference.
        std::vector<double> ref_runs;
        bool ref_ok = true;
        for (int pair = 0; pair < 3 && ref_ok; ++pair) {
            const ffmpeg_run ref_n = run_ffmpeg(url, frames);
            const ffmpeg_run ref_2n = run_ffmpeg(url, 2 * frames);
            ref_ok = ref_n.ok && ref_2n.ok;
            ref_runs.push_back(1000.0 * (ref_2n.cpu - ref_n.cpu) / frames);
        }
        const pipeline_run tracked = run_pipeline(url, frames, view_size, false, true);
        if (!ours.ok || !tracked.ok || !ref_ok) {
            std::fprintf(stderr, "CPU phase failed (ours %d with %d painted, with tracker %d with %d, ffmpeg %d)\n",
                         ours.ok, ours.painted, tracked.ok, tracked.painted, ref_ok);
            return 1;
        }
        const double ref_ms = percentile(ref_runs, 0.5);
        std::printf("\n[cpu] paced file, decode + convert + scale + hand-over + paint\n");
        std::printf("  ffmpeg : %.2f ms CPU per frame (decode and BGRA conversion at stream size; median of "
                    "%.2f, %.2f, %.2f)\n",
                    ref_ms, ref_runs[0], ref_runs[1], ref_runs[2]);
        for (const auto &[name, run] : {std::pair<const char *, const pipeline_run &>{"view", ours},
                                        std::pair<const char *, const pipeline_run &>{"view + PC tracker", tracked}}) {
            const double our_ms = 1000.0 * run.cpu / run.painted;
            std::printf("  %s:\n", name);
            std::printf("    %.2f ms CPU per frame (%d frames painted in %.2f s = %.1f fps, %.2f s CPU)\n", our_ms,
                        run.painted, run.seconds, run.painted / run.seconds, run.cpu);
            std::printf("    of it in the GUI thread: %.2f ms per frame\n", 1000.0 * run.gui_cpu / run.painted);
            std::printf("    ratio to ffmpeg = %.3f (target <= 1.3)\n", our_ms / ref_ms);
            std::printf("    frames never painted: %llu replaced before the GUI thread took them (or while the "
                        "tracker worked), %lld handed to the view but replaced before a paint (target 0)\n",
                        static_cast<unsigned long long>(run.replaced), run.not_painted);
            print_replacements(run);
            std::printf("    GUI thread paint of a new picture: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                        percentile(run.paint_ms, 0.5), percentile(run.paint_ms, 0.95),
                        percentile(run.paint_ms, 1.0));
            if (&run == &tracked)
                std::printf("    paints with the tracker's box reported to the gimbal: %d of %d; tracker steps in "
                            "the decode thread: %llu\n",
                            run.tracked, run.painted, static_cast<unsigned long long>(run.stepped_in_thread));
        }
    }

    // 2. Latency on the live stream: to decodeVideo() alone, to the paint, and to the paint with the PC
    //    tracker, each in its own run with its own simulator (frame numbers start again).
    {
        auto start_stamped = [&](sim_process &sim, const QString &stamps) {
            return sim.start(common + QStringList{"--fps", QString::number(fps), "--resolution", resolution,
                                                  "--stamp-log", stamps});
        };
        const QString decoder_stamps = dir.filePath("stamps-decoder.txt");
        std::vector<double> to_decoder;
        {
            sim_process sim;
            if (!start_stamped(sim, decoder_stamps))
                return 1;
            const auto arrivals = run_decoder(url, frames);
            sim.stop();
            const QHash<quint32, long long> handed = handed_times(decoder_stamps);
            for (const auto &[n, at] : arrivals) {
                const auto found = handed.constFind(n);
                if (found != handed.constEnd() && int(n) >= fps)
                    to_decoder.push_back((at - found.value()) / 1e6);
            }
        }
        struct painted_latency
        {
            std::vector<double> ms;
            pipeline_run run;
        };
        auto to_paint = [&](bool track, const QString &stamps, painted_latency *out) {
            sim_process sim;
            if (!start_stamped(sim, stamps))
                return false;
            out->run = run_pipeline(url, frames, view_size, true, track);
            sim.stop();
            const QHash<quint32, long long> handed = handed_times(stamps);
            for (const auto &[at, strip] : out->run.strips) {
                quint32 n = 0;
                if (!strip_number(strip, view_size.width(), stream_width, &n) || int(n) < fps)
                    continue;  // the first second holds the burst read while the stream was probed
                const auto found = handed.constFind(n);
                if (found != handed.constEnd())
                    out->ms.push_back((at - found.value()) / 1e6);
            }
            return !out->ms.empty();
        };
        painted_latency plain;
        painted_latency tracked;
        const bool plain_ok = to_paint(false, dir.filePath("stamps-view.txt"), &plain);
        const bool tracked_ok = to_paint(true, dir.filePath("stamps-tracker.txt"), &tracked);
        if (!plain_ok || !tracked_ok || to_decoder.empty()) {
            std::fprintf(stderr, "latency phase failed (%zu painted, %zu painted with tracker, %zu decoded frames read)\n",
                         plain.ms.size(), tracked.ms.size(), to_decoder.size());
            return 1;
        }
        const double decoder_median = percentile(to_decoder, 0.5);
        std::printf("\n[latency] live scene, payloader hand-off to ...\n");
        std::printf("  ... decodeVideo() return           : median %.1f ms, p95 %.1f ms (%zu frames)\n",
                    decoder_median, percentile(to_decoder, 0.95), to_decoder.size());
        for (const auto &[name, result] :
             {std::pair<const char *, const painted_latency &>{"painted in the view          ", plain},
              std::pair<const char *, const painted_latency &>{"painted with the PC tracker  ", tracked}}) {
            const double median = percentile(result.ms, 0.5);
            std::printf("  ... %s: median %.1f ms, p95 %.1f ms (%zu frames); added %.1f ms median (target <= 5 ms)\n",
                        name, median, percentile(result.ms, 0.95), result.ms.size(), median - decoder_median);
            std::printf("      never painted %llu + %lld, paint median %.2f ms, p95 %.2f ms\n",
                        static_cast<unsigned long long>(result.run.replaced), result.run.not_painted,
                        percentile(result.run.paint_ms, 0.5), percentile(result.run.paint_ms, 0.95));
            print_replacements(result.run);
        }
    }
    return 0;
}
