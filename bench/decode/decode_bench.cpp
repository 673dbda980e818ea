// Decode path benchmark: codec against the device simulator's RTSP stream on loopback, with both
// receive paths (GStreamer's depayloader, which hands out a picture on its last packet, and
// FFmpeg's demuxer) in alternating rounds of the same run, and the ffmpeg command-line tool doing
// the same decode and BGRA conversion as the reference:
//
//   1. CPU per decoded frame, each path vs. ffmpeg, on the pre-encoded file served at the frame rate;
//   2. sustained decode rate on the same file served as fast as it is read (ffmpeg alongside);
//   3. added latency, from the simulator handing frame N to its RTP payloader to decodeVideo()
//      returning it (the frame number is read back from the picture), on the live encoded stream at
//      each frame rate asked, and the time from rtsp_connect() to the first picture.
#include <varnak/codec.h>

#include "camera/ffmpeg_codec.h"
#include "camera/gst_receiver.h"
#include "frame_stamp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

QString sim_program = QStringLiteral(GIMBAL_SIM_PATH);
// How the ffmpeg tool asks for RTP: "udp" against a server that refuses TCP.
const char *reference_transport = "tcp";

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

// The decoder logs every packet without a picture; keep the console readable.
int quiet_lines = 0;
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg || message.startsWith("video queue"))
        std::fprintf(stderr, "%s\n", qPrintable(message));
    ++quiet_lines;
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
    double wall = 0.0;
};

// Runs the reference with exactly its own resource usage (wait4 on that one child).
ffmpeg_run run_ffmpeg(const QString &url, int frames)
{
    const QByteArray u = url.toLocal8Bit();
    const QByteArray n = QByteArray::number(frames);
    const char *argv[] = {"ffmpeg", "-nostdin", "-nostats", "-loglevel", "fatal", "-rtsp_transport", reference_transport, "-i",
                          u.constData(), "-frames:v", n.constData(), "-pix_fmt", "bgra", "-f", "null", "-", nullptr};
    ffmpeg_run run;
    QElapsedTimer wall;
    wall.start();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char **>(argv), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.wall = wall.nsecsElapsed() / 1e9;
    run.cpu = cpu_seconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

struct our_run
{
    bool ok = false;
    int frames = 0;
    double cpu = 0.0;  // after the first picture
    double wall = 0.0; // after the first picture
    double first_picture_ms = 0.0; // rtsp_connect() called -> first decodeVideo() true
    std::vector<std::pair<quint32, long long>> arrivals; // frame number, steady ns when decodeVideo returned
};

// Stamps are read only when asked: reading them is the benchmark's work, not the decoder's.
our_run run_codec(const QString &url, bool low_latency, int frames, bool read_stamps = false)
{
    our_run run;
    gst_receiver::set_enabled(low_latency);
    codec c(url);
    QElapsedTimer connecting;
    connecting.start();
    if (!c.rtsp_connect())
        return run;
    int guard = 0;
    while (!c.decodeVideo()) {
        if (++guard > 1000)
            return run;
    }
    run.first_picture_ms = connecting.nsecsElapsed() / 1e6;
    const double cpu0 = own_cpu();
    QElapsedTimer wall;
    wall.start();
    run.arrivals.reserve(size_t(frames));
    // Like the decode thread, which passes each picture on while the next is decoded: the decoder
    // then cannot reuse the last picture's memory (the costlier case).
    QImage held;
    while (run.frames < frames && guard < 100000) {
        ++guard;
        if (!c.decodeVideo())
            continue;
        held = c.get_decode_image();
        if (read_stamps) {
            const long long now = steady_ns();
            quint32 n = 0;
            if (frame_stamp::read(c.get_decode_image(), &n))
                run.arrivals.emplace_back(n, now);
        }
        ++run.frames;
    }
    run.wall = wall.nsecsElapsed() / 1e9;
    run.cpu = own_cpu() - cpu0;
    run.ok = run.frames == frames;
    return run;
}

const char *path_name(bool low_latency)
{
    return low_latency ? "gstreamer" : "ffmpeg   ";
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[index];
}

// Both paths, alternating which goes first from one round to the next, so that a change of load
// on the shared machine falls on both.
std::vector<bool> round_order(int round)
{
    return round % 2 == 0 ? std::vector<bool>{true, false} : std::vector<bool>{false, true};
}

struct latency_figures
{
    std::vector<double> all;
    std::vector<double> steady; // after the first second of each connection
    std::vector<double> first_picture_ms;
    double cpu = 0.0;
    int frames = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("RTSP decode benchmark against gimbal_sim on loopback"));
    parser.addHelpOption();
    const QCommandLineOption address_option("address", "Loopback address for the simulator.", "ip", "127.0.3.18");
    const QCommandLineOption port_option("port", "RTSP port.", "port", "8554");
    const QCommandLineOption resolution_option("resolution", "Picture size.", "WxH", "1920x1080");
    const QCommandLineOption fps_option("fps", "Frame rate of the paced stream (CPU phase).", "n", "30");
    const QCommandLineOption latency_fps_option("latency-fps", "Frame rates of the live latency runs.", "list",
                                                "30,60");
    const QCommandLineOption seconds_option("seconds", "Length of each measured run at the frame rate.", "s", "10");
    const QCommandLineOption rounds_option("rounds", "Rounds per path in the CPU, rate and latency phases.", "n",
                                           "2");
    const QCommandLineOption threading_option("threading", "Decoder threads: slice (default), frame or single.",
                                              "mode", "slice");
    const QCommandLineOption phases_option("phases", "Phases to run: cpu, rate, latency.", "list", "cpu,rate,latency");
    const QCommandLineOption sim_option("sim", "gimbal_sim program.", "path", sim_program);
    const QCommandLineOption udp_only_option("rtsp-udp-only",
                                             "A server that refuses RTP over TCP: the stream comes over UDP "
                                             "(the time to the first picture includes the refused attempt).");
    parser.addOptions({address_option, port_option, resolution_option, fps_option, latency_fps_option,
                       seconds_option, rounds_option, threading_option, phases_option, sim_option, udp_only_option});
    parser.process(app);
    sim_program = parser.value(sim_option);
    qInstallMessageHandler(quiet);

    const QString address = parser.value(address_option);
    const QString port = parser.value(port_option);
    const QString resolution = parser.value(resolution_option);
    const int fps = parser.value(fps_option).toInt();
    const int seconds = parser.value(seconds_option).toInt();
    const int frames = qMax(30, seconds * fps);
    const int rounds = qMax(1, parser.value(rounds_option).toInt());
    const QStringList phases = parser.value(phases_option).split(',');
    const QString url = QStringLiteral("rtsp://%1:%2/live").arg(address, port);
    const QString mode = parser.value(threading_option);
    if (mode == "slice")
        ffmpeg_codec::set_threading(ffmpeg_codec::threading::slice);
    else if (mode == "frame")
        ffmpeg_codec::set_threading(ffmpeg_codec::threading::frame);
    else if (mode == "single")
        ffmpeg_codec::set_threading(ffmpeg_codec::threading::single);
    else {
        std::fprintf(stderr, "unknown --threading %s\n", qPrintable(mode));
        return 2;
    }
    QStringList common = {"--address", address, "--rtsp-port", port, "--camera-type", "3", "--camera-http-port", "0"};
    if (parser.isSet(udp_only_option)) {
        common << "--rtsp-udp-only";
        reference_transport = "udp";
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load at start: %.2f %.2f %.2f (1/5/15 min), %d cores\n", load[0], load[1], load[2],
                    QThread::idealThreadCount());

    QTemporaryDir dir;
    const QString file = dir.filePath("scene.h264");
    if (phases.contains("cpu") || phases.contains("rate")) {
        std::printf("encoding %d frames of %s for the file loop...\n", 2 * fps * 5, qPrintable(resolution));
        std::fflush(stdout);
        QProcess encoder;
        encoder.start(sim_program, {"--resolution", resolution, "--fps", QString::number(fps), "--frames",
                                    QString::number(2 * fps * 5), "--encode-to", file});
        if (!encoder.waitForFinished(600000) || encoder.exitCode() != 0) {
            std::fprintf(stderr, "encoding failed: %s\n", encoder.readAllStandardError().constData());
            return 1;
        }
        std::printf("file: %lld bytes\n", QFile(file).size());
    }

    std::printf("\nstream %s, %s, %d frames per run, decoder with %s threads\n", qPrintable(url),
                qPrintable(resolution), frames, qPrintable(mode));

    // 1. CPU per frame on the paced file. ffmpeg's figure is the difference of a run of 2N and one of N
    //    frames, so its start-up and probing are left out as they are for ours.
    if (phases.contains("cpu")) {
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", QString::number(fps), "--loop-file", file}))
            return 1;
        const ffmpeg_run ref_n = run_ffmpeg(url, frames);
        const ffmpeg_run ref_2n = run_ffmpeg(url, 2 * frames);
        if (!ref_n.ok || !ref_2n.ok) {
            std::fprintf(stderr, "CPU phase: ffmpeg failed\n");
            return 1;
        }
        const double ref_ms = 1000.0 * (ref_2n.cpu - ref_n.cpu) / frames;
        std::printf("\n[cpu] paced file at %d fps (process CPU time, all threads)\n", fps);
        std::printf("  ffmpeg CLI : %.2f ms CPU per frame (%.2f s for %d, %.2f s for %d frames)\n", ref_ms,
                    ref_n.cpu, frames, ref_2n.cpu, 2 * frames);
        for (int round = 0; round < rounds; ++round) {
            for (const bool low_latency : round_order(round)) {
                const our_run ours = run_codec(url, low_latency, frames);
                if (!ours.ok) {
                    std::fprintf(stderr, "CPU phase failed for %s\n", path_name(low_latency));
                    return 1;
                }
                const double our_ms = 1000.0 * ours.cpu / ours.frames;
                std::printf("  %s  : %.2f ms CPU per frame (%d frames), ratio to ffmpeg CLI %.3f (target <= 1.15)\n",
                            path_name(low_latency), our_ms, ours.frames, our_ms / ref_ms);
            }
        }
    }

    // 2. Sustained rate: the file as fast as the client reads it, ffmpeg again in every round (its
    //    figure is the difference of two runs, which one scheduling hiccup can move a lot). Pictures
    //    are counted by their stamps too: a path that drops pictures to keep up must not look fast.
    if (phases.contains("rate")) {
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", "0", "--loop-file", file}))
            return 1;
        const int burst = 6 * frames;
        const quint32 file_frames = quint32(2 * fps * 5);
        std::printf("\n[rate] file served as fast as read, %d rounds\n", rounds);
        std::map<bool, std::vector<double>> ratios;
        for (int round = 0; round < rounds; ++round) {
            const ffmpeg_run ref_n = run_ffmpeg(url, burst / 2);
            const ffmpeg_run ref_2n = run_ffmpeg(url, burst);
            const double ref_fps = (ref_n.ok && ref_2n.ok && ref_2n.wall > ref_n.wall)
                                       ? (burst - burst / 2) / (ref_2n.wall - ref_n.wall)
                                       : 0.0;
            std::printf("  ffmpeg CLI : %.1f fps (%.2f ms CPU per frame)\n", ref_fps,
                        1000.0 * (ref_2n.cpu - ref_n.cpu) / (burst - burst / 2));
            for (const bool low_latency : round_order(round)) {
                const our_run ours = run_codec(url, low_latency, burst, true);
                if (!ours.ok) {
                    std::fprintf(stderr, "rate phase failed for %s\n", path_name(low_latency));
                    return 1;
                }
                long long skipped = 0;
                for (size_t i = 1; i < ours.arrivals.size(); ++i)
                    skipped += (ours.arrivals[i].first + file_frames - ours.arrivals[i - 1].first - 1) % file_frames;
                const double our_fps = ours.frames / ours.wall;
                const double ratio = ref_fps > 0 ? our_fps / ref_fps : 0.0;
                ratios[low_latency].push_back(ratio);
                std::printf("  %s  : %.1f fps (%.2f ms CPU per frame), %.2f x ffmpeg CLI (target >= 60 fps); "
                            "%lld pictures skipped, %zu of %d stamps read\n",
                            path_name(low_latency), our_fps, 1000.0 * ours.cpu / ours.frames, ratio, skipped,
                            ours.arrivals.size(), ours.frames);
            }
        }
        for (const bool low_latency : {true, false})
            std::printf("  %s  : median %.2f x ffmpeg CLI over %d rounds\n", path_name(low_latency),
                        percentile(ratios[low_latency], 0.5), rounds);
    }

    // 3. Latency on the live encoded stream, and the time to the first picture.
    if (phases.contains("latency")) {
        for (const QString &rate_text : parser.value(latency_fps_option).split(',')) {
            const int rate = rate_text.toInt();
            if (rate <= 0)
                continue;
            const int live_frames = qMax(60, seconds * rate);
            const QString stamps = dir.filePath(QStringLiteral("stamps-%1.txt").arg(rate));
            sim_process sim;
            if (!sim.start(common + QStringList{"--fps", QString::number(rate), "--resolution", resolution,
                                                "--stamp-log", stamps}))
                return 1;
            std::map<bool, latency_figures> figures;
            for (int round = 0; round < rounds; ++round) {
                for (const bool low_latency : round_order(round)) {
                    const qint64 log_start = QFileInfo(stamps).size();
                    const our_run ours = run_codec(url, low_latency, live_frames, true);
                    QFile log(stamps);
                    if (!ours.ok || !log.open(QIODevice::ReadOnly) || !log.seek(log_start)) {
                        std::fprintf(stderr, "latency phase failed for %s at %d fps\n", path_name(low_latency),
                                     rate);
                        return 1;
                    }
                    QHash<quint32, long long> handed;
                    for (const QByteArray &line : log.readAll().split('\n')) {
                        const QList<QByteArray> parts = line.split(' ');
                        if (parts.size() == 3 && parts[0] == "/live")
                            handed.insert(parts[1].toUInt(), parts[2].toLongLong());
                    }
                    latency_figures &f = figures[low_latency];
                    for (const auto &[n, at] : ours.arrivals) {
                        const auto found = handed.constFind(n);
                        if (found == handed.constEnd())
                            continue;
                        f.all.push_back((at - found.value()) / 1e6);
                        if (int(n) >= rate)
                            f.steady.push_back(f.all.back());
                    }
                    f.first_picture_ms.push_back(ours.first_picture_ms);
                    f.cpu += ours.cpu;
                    f.frames += ours.frames;
                }
            }
            sim.stop();
            std::printf("\n[latency] live scene at %d fps, payloader hand-off to decodeVideo() return, %d rounds "
                        "of %d frames per path\n",
                        rate, rounds, live_frames);
            for (const bool low_latency : {true, false}) {
                const latency_figures &f = figures[low_latency];
                std::printf("  %s  : median %.1f ms, p95 %.1f ms over %zu frames; after the first second: median "
                            "%.1f ms, p95 %.1f ms; first picture %.0f ms (median of %zu connects, each:",
                            path_name(low_latency), percentile(f.all, 0.5), percentile(f.all, 0.95), f.all.size(),
                            percentile(f.steady, 0.5), percentile(f.steady, 0.95),
                            percentile(f.first_picture_ms, 0.5), f.first_picture_ms.size());
                for (double ms : f.first_picture_ms)
                    std::printf(" %.0f", ms);
                std::printf("); %.2f ms CPU per frame\n", f.frames ? 1000.0 * f.cpu / f.frames : 0.0);
            }
            const double ours = percentile(figures[true].steady, 0.5);
            const double theirs = percentile(figures[false].steady, 0.5);
            std::printf("  gstreamer/ffmpeg median after the first second = %.3f (target <= 0.25, and <= 8 ms; "
                        "p95 <= 12 ms; first picture <= 250 ms)\n",
                        theirs > 0 ? ours / theirs : 0.0);
        }
    }
    if (getloadavg(load, 3) == 3)
        std::printf("\nmachine load at end: %.2f %.2f %.2f (1/5/15 min)\n", load[0], load[1], load[2]);
    return 0;
}
