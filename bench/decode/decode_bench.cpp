// Decode path benchmark: codec against the device simulator's RTSP stream on loopback, compared in
// the same run with the ffmpeg command-line tool doing the same decode and BGRA conversion.
//
//   1. CPU per decoded frame, ours vs. ffmpeg, on the pre-encoded file served at the frame rate;
//   2. sustained decode rate on the same file served as fast as it is read (ffmpeg alongside);
//   3. added latency, from the simulator handing frame N to its RTP payloader to decodeVideo()
//      returning it (the frame number is read back from the picture), on the live encoded stream.
// Phases 2 and 3 run with each decoder threading choice, to show what "one packet in, one picture
// out" costs or saves.
#include <varnak/codec.h>

#include "camera/ffmpeg_codec.h"
#include "frame_stamp.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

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

// The decoder logs every packet without a picture; keep the console readable.
int quiet_lines = 0;
void quiet(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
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
    const char *argv[] = {"ffmpeg", "-nostdin", "-nostats", "-loglevel", "fatal", "-rtsp_transport", "tcp", "-i",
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
    std::vector<std::pair<quint32, long long>> arrivals; // frame number, steady ns when decodeVideo returned
};

// Stamps are read only when asked: reading them is the benchmark's work, not the decoder's.
our_run run_codec(const QString &url, int frames, bool read_stamps = false)
{
    our_run run;
    codec c(url);
    if (!c.rtsp_connect())
        return run;
    int guard = 0;
    while (!c.decodeVideo()) {
        if (++guard > 1000)
            return run;
    }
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

const char *threading_name(ffmpeg_codec::threading t)
{
    switch (t) {
    case ffmpeg_codec::threading::slice:
        return "slice threads";
    case ffmpeg_codec::threading::frame:
        return "frame threads";
    case ffmpeg_codec::threading::single:
        return "one thread";
    }
    return "?";
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(p * (values.size() - 1) + 0.5));
    return values[index];
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("RTSP decode benchmark against gimbal_sim on loopback"));
    parser.addHelpOption();
    const QCommandLineOption address_option("address", "Loopback address for the simulator.", "ip", "127.0.0.18");
    const QCommandLineOption port_option("port", "RTSP port.", "port", "8554");
    const QCommandLineOption resolution_option("resolution", "Picture size.", "WxH", "1920x1080");
    const QCommandLineOption fps_option("fps", "Frame rate of the paced and live streams.", "n", "30");
    const QCommandLineOption seconds_option("seconds", "Length of each measured run at the frame rate.", "s", "10");
    const QCommandLineOption threading_option("threading", "slice, frame, single, or all (default).", "mode", "all");
    const QCommandLineOption sim_option("sim", "gimbal_sim program.", "path", sim_program);
    parser.addOptions({address_option, port_option, resolution_option, fps_option, seconds_option, threading_option,
                       sim_option});
    parser.process(app);
    sim_program = parser.value(sim_option);
    qInstallMessageHandler(quiet);

    const QString address = parser.value(address_option);
    const QString port = parser.value(port_option);
    const QString resolution = parser.value(resolution_option);
    const int fps = parser.value(fps_option).toInt();
    const int frames = qMax(30, parser.value(seconds_option).toInt() * fps);
    const QString url = QStringLiteral("rtsp://%1:%2/live").arg(address, port);
    std::vector<ffmpeg_codec::threading> modes;
    const QString mode = parser.value(threading_option);
    if (mode == "slice" || mode == "all")
        modes.push_back(ffmpeg_codec::threading::slice);
    if (mode == "frame" || mode == "all")
        modes.push_back(ffmpeg_codec::threading::frame);
    if (mode == "single" || mode == "all")
        modes.push_back(ffmpeg_codec::threading::single);
    if (modes.empty()) {
        std::fprintf(stderr, "unknown --threading %s\n", qPrintable(mode));
        return 2;
    }
    const QStringList common = {"--address", address, "--rtsp-port", port, "--camera-type", "3"};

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
        std::printf("file: %lld bytes\n", QFile(file).size());
    }

    std::printf("\nstream %s, %s, %d fps, %d frames per run\n", qPrintable(url), qPrintable(resolution), fps, frames);

    // 1. CPU per frame on the paced file. ffmpeg's figure is the difference of a run of 2N and one of N
    //    frames, so its start-up and probing are left out as they are for ours.
    {
        ffmpeg_codec::set_threading(modes.front());
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", QString::number(fps), "--loop-file", file}))
            return 1;
        const our_run ours = run_codec(url, frames);
        const ffmpeg_run ref_n = run_ffmpeg(url, frames);
        const ffmpeg_run ref_2n = run_ffmpeg(url, 2 * frames);
        if (!ours.ok || !ref_n.ok || !ref_2n.ok) {
            std::fprintf(stderr, "CPU phase failed (ours %d, ffmpeg %d/%d)\n", ours.ok, ref_n.ok, ref_2n.ok);
            return 1;
        }
        const double our_ms = 1000.0 * ours.cpu / ours.frames;
        const double ref_ms = 1000.0 * (ref_2n.cpu - ref_n.cpu) / frames;
        std::printf("\n[cpu] paced file at %d fps, decoder with %s\n", fps, threading_name(modes.front()));
        std::printf("  ours   : %.2f ms CPU per frame (%d frames, %.2f s CPU)\n", our_ms, ours.frames, ours.cpu);
        std::printf("  ffmpeg : %.2f ms CPU per frame (%.2f s for %d, %.2f s for %d frames)\n", ref_ms, ref_n.cpu,
                    frames, ref_2n.cpu, 2 * frames);
        std::printf("  ratio ours/ffmpeg = %.3f (target <= 1.15)\n", our_ms / ref_ms);
    }

    // 2. Sustained rate: the file as fast as the client reads it.
    {
        sim_process sim;
        if (!sim.start(common + QStringList{"--fps", "0", "--loop-file", file}))
            return 1;
        const int burst = 6 * frames;
        const ffmpeg_run ref_n = run_ffmpeg(url, burst / 2);
        const ffmpeg_run ref_2n = run_ffmpeg(url, burst);
        const double ref_fps = (ref_n.ok && ref_2n.ok && ref_2n.wall > ref_n.wall)
                                   ? (burst - burst / 2) / (ref_2n.wall - ref_n.wall)
                                   : 0.0;
        std::printf("\n[rate] file served as fast as read\n");
        std::printf("  ffmpeg                 : %.1f fps (%.2f ms CPU per frame)\n", ref_fps,
                    1000.0 * (ref_2n.cpu - ref_n.cpu) / (burst - burst / 2));
        for (ffmpeg_codec::threading t : modes) {
            ffmpeg_codec::set_threading(t);
            const our_run ours = run_codec(url, burst);
            if (!ours.ok) {
                std::fprintf(stderr, "rate phase failed for %s\n", threading_name(t));
                return 1;
            }
            const double our_fps = ours.frames / ours.wall;
            std::printf("  ours, %-16s : %.1f fps (%.2f ms CPU per frame), %.2f x ffmpeg (target >= 60 fps)\n",
                        threading_name(t), our_fps, 1000.0 * ours.cpu / ours.frames,
                        ref_fps > 0 ? our_fps / ref_fps : 0.0);
        }
    }

    // 3. Latency on the live encoded stream.
    {
        std::printf("\n[latency] live scene, payloader hand-off to decodeVideo() return\n");
        for (ffmpeg_codec::threading t : modes) {
            ffmpeg_codec::set_threading(t);
            const QString stamps = dir.filePath(QStringLiteral("stamps-%1.txt").arg(int(t)));
            sim_process sim;
            if (!sim.start(common + QStringList{"--fps", QString::number(fps), "--resolution", resolution,
                                                "--stamp-log", stamps}))
                return 1;
            const our_run ours = run_codec(url, frames, true);
            sim.stop();
            QFile log(stamps);
            if (!ours.ok || !log.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "latency phase failed for %s\n", threading_name(t));
                return 1;
            }
            QHash<quint32, long long> handed;
            for (const QByteArray &line : log.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "/live")
                    handed.insert(parts[1].toUInt(), parts[2].toLongLong());
            }
            // The packets read while probing the stream at connection come out in a burst first;
            // the steady figures leave out the first second.
            std::vector<double> latencies;
            std::vector<double> steady;
            for (const auto &[n, at] : ours.arrivals) {
                const auto found = handed.constFind(n);
                if (found == handed.constEnd())
                    continue;
                latencies.push_back((at - found.value()) / 1e6);
                if (int(n) >= fps)
                    steady.push_back(latencies.back());
            }
            const double cpu_ms = 1000.0 * ours.cpu / ours.frames;
            std::printf("  %-16s : median %.1f ms, p95 %.1f ms over %zu frames; after the first second: median "
                        "%.1f ms, p95 %.1f ms (%.2f ms CPU per frame, target median <= 33 ms)\n",
                        threading_name(t), percentile(latencies, 0.5), percentile(latencies, 0.95),
                        latencies.size(), percentile(steady, 0.5), percentile(steady, 0.95), cpu_ms);
        }
    }
    return 0;
}
