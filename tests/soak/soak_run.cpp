// The station under faults: the real program, connected in direct mode to the simulator with live
// video, steering keys typed into its window and the relay (upload on) carrying telemetry, while
// this driver injects one fault every few seconds in a seeded order and checks that the station
// comes back, loses no command, keeps its window answering and does not grow.
//
//   soak_run [--seconds N | --minutes N] [--seed S] [--report FILE]
//
// Run it under an X server (xvfb-run): the steering keys go through xdotool like an operator's.

#include "mosquitto_broker.h"
#include "low_port_namespace.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <vector>

#include <sys/types.h>
#include <unistd.h>

namespace {

// The simulator's address; the broker listens on the next one, and the one after that serves
// nothing (the endpoints the run does not use). --sim-address moves all three, so two runs can share
// a machine.
QString sim_address = QStringLiteral("127.0.12.10");
QString broker_address = QStringLiteral("127.0.12.11");
QString nobody_address = QStringLiteral("127.0.12.12");

QString next_address(const QString &address, int step)
{
    QStringList parts = address.split(QLatin1Char('.'));
    parts.last() = QString::number(parts.last().toInt() + step);
    return parts.join(QLatin1Char('.'));
}

// Monotonic milliseconds on the same clock as the station's "%{time boot}" log stamps.
qint64 now_ms()
{
    QElapsedTimer clock;
    clock.start();
    return qint64(quint32(clock.msecsSinceReference()));
}

void pump(int ms)
{
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    } while (waited.elapsed() < ms);
}

bool wait_for(const std::function<bool()> &done, int ms)
{
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() >= ms)
            return false;
        pump(20);
    }
    return true;
}

// What the station logged, with its own time stamps.
struct station_log
{
    std::vector<qint64> written;  // command frames written to a connected gimbal socket
    std::vector<qint64> pictures; // pictures handed to a view
    std::vector<qint64> relay;    // relay telemetry (camera type records over MQTT)
    struct gap_report
    {
        qint64 at;
        int gap_ms;
        int cpu_wait_ms; // of the gap, ready to run but without a processor (a busy machine)
    };
    std::vector<gap_report> gaps; // GUI gap probe reports
    std::vector<qint64> connects; // "connect success!"
    QByteArray tail;              // the last lines, for failure reports
    QByteArray partial;

    QFile *copy = nullptr;

    void feed(const QByteArray &bytes)
    {
        if (copy)
            copy->write(bytes);
        partial += bytes;
        int end;
        while ((end = partial.indexOf('\n')) >= 0) {
            const QByteArray line = partial.left(end);
            partial.remove(0, end + 1);
            take(line);
        }
    }

    void take(const QByteArray &line)
    {
        tail += line + '\n';
        if (tail.size() > 20000)
            tail.remove(0, tail.size() - 20000);
        bool ok = false;
        const QByteArray head = line.trimmed();
        const int split = head.indexOf(' ');
        const double seconds = head.left(split).toDouble(&ok);
        if (!ok)
            return;
        const qint64 t = qint64(seconds * 1000.0 + 0.5);
        const QByteArray rest = head.mid(split + 1);
        if (rest.startsWith("varnak.gimbal.tx: gimbal frame written"))
            written.push_back(t);
        else if (rest.startsWith("tervane.video.picture: picture"))
            pictures.push_back(t);
        else if (rest.startsWith("tervane.gui.gap: gui gap max ")) {
            // "gui gap max <ms> ms over <n> ticks, <ms> ms of it waiting for a CPU"
            const QList<QByteArray> words = rest.mid(int(sizeof "tervane.gui.gap: gui gap max ") - 1).split(' ');
            gaps.push_back({t, words.value(0).toInt(), words.value(5).toInt()});
        } else if (rest.startsWith("default: array : "))
            relay.push_back(t);
        else if (rest.startsWith("default: connect success!"))
            connects.push_back(t);
    }
};

// Index of the first stamp at or after t (size() if none).
size_t first_at_or_after(const std::vector<qint64> &stamps, qint64 t)
{
    return size_t(std::lower_bound(stamps.begin(), stamps.end(), t) - stamps.begin());
}

qint64 longest_gap(const std::vector<qint64> &stamps, qint64 from, qint64 to)
{
    qint64 previous = from;
    qint64 longest = 0;
    for (size_t i = first_at_or_after(stamps, from); i < stamps.size() && stamps[i] <= to; ++i) {
        longest = std::max(longest, stamps[i] - previous);
        previous = stamps[i];
    }
    return std::max(longest, to - previous);
}

struct proc_figures
{
    qint64 rss_kb = 0;
    int threads = 0;
    int fds = 0;
    QStringList fd_targets;
};

proc_figures read_proc(qint64 pid)
{
    proc_figures f;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                f.rss_kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    // Threads by name, leaving out idle pool workers: GLib's shared pool ("pool-<program>") keeps an
    // idle worker for 15 s and Qt's global pool ("Thread (pooled)") for 30 s, longer than the settling
    // window, so whether one is parked at the moment of a sample is chance, not growth. Both pools are
    // bounded; every other thread counts.
    const QDir task_dir(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString &task : task_dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(task_dir.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        if (!name.startsWith("pool-") && name != "Thread (pooled)")
            ++f.threads;
    }
    const QDir fd_dir(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QFileInfo &fd : fd_dir.entryInfoList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        f.fd_targets << fd.fileName() + QStringLiteral("->") + fd.symLinkTarget();
    }
    f.fds = f.fd_targets.size();
    return f;
}

// The figures over a few seconds, each at its lowest: a thread the program starts for a moment
// (a ping, an idle pool worker) or a picture in flight is not growth; a leaked one is in every
// sample.
proc_figures settled_figures(qint64 pid, const std::function<void(int)> &wait)
{
    proc_figures low = read_proc(pid);
    for (int i = 0; i < 9; ++i) {
        wait(500);
        const proc_figures now = read_proc(pid);
        low.rss_kb = std::min(low.rss_kb, now.rss_kb);
        low.threads = std::min(low.threads, now.threads);
        if (now.fds < low.fds) {
            low.fds = now.fds;
            low.fd_targets = now.fd_targets;
        }
    }
    return low;
}

// The simulator and its console.
class simulator
{
public:
    ~simulator() { stop(); }

    bool start(const QStringList &arguments, QString *why)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.remove(QStringLiteral("DISPLAY"));
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"), arguments);
        if (!process.waitForStarted(5000)) {
            *why = QStringLiteral("gimbal_sim did not start: ") + process.errorString();
            return false;
        }
        if (!wait_for([this] { return seen("rtsp ready") && seen("camera http ready") && seen("gimbal ready"); }, 30000)) {
            *why = QStringLiteral("gimbal_sim did not get ready: ") + QString::fromLocal8Bit(output);
            return false;
        }
        return true;
    }

    qint64 pid() const { return process.processId(); }

    bool seen(const char *text)
    {
        output += process.readAll();
        return output.contains(text);
    }

    // Sends a console line and waits for the answer line starting with `answer`; returns the line.
    QByteArray command(const QByteArray &line, const QByteArray &answer, int ms = 10000)
    {
        output += process.readAll();
        const int from = output.size();
        process.write(line + '\n');
        QByteArray found;
        wait_for(
            [&] {
                output += process.readAll();
                // The simulator has printed its ready lines before, so every answer follows a newline.
                const int at = output.indexOf('\n' + answer, std::max(0, from - 1));
                if (at < 0)
                    return false;
                const int end = output.indexOf('\n', at + 1);
                if (end < 0)
                    return false;
                found = output.mid(at + 1, end - at - 1);
                return true;
            },
            ms);
        if (output.size() > 200000)
            output.remove(0, output.size() - 100000);
        return found;
    }

    // Frames of good CRC that reached the gimbal port (applied or not understood).
    qint64 received()
    {
        const QByteArray line = command("state", "state ");
        qint64 accepted = -1;
        qint64 unknown = 0;
        for (const QByteArray &pair : line.split(' ')) {
            if (pair.startsWith("accepted="))
                accepted = pair.mid(9).toLongLong();
            else if (pair.startsWith("unknown="))
                unknown = pair.mid(8).toLongLong();
        }
        return accepted < 0 ? -1 : accepted + unknown;
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        signal(SIGCONT);
        process.kill();
        process.waitForFinished(5000);
    }

    QByteArray output;
    QProcess process;
};

enum class fault { gimbal_port, rtsp_server, camera_silent, broker_restart, freeze };

const char *fault_name(fault f)
{
    switch (f) {
    case fault::gimbal_port: return "gimbal-port";
    case fault::rtsp_server: return "rtsp-server";
    case fault::camera_silent: return "camera-silent";
    case fault::broker_restart: return "broker-restart";
    case fault::freeze: return "sim-freeze";
    }
    return "?";
}

// How long the fault itself lasts (ms), and what the station's rules allow after it ends.
// The link rules: the gimbal socket is dialled again every 2 s; a video without a picture for 8 s
// is closed by the watchdog and the connection loop's next attempt (ping, camera type, RTSP
// connect, then a 1 s pause) opens it again; after a new video connection the gimbal socket is
// dialled once more (2 s). Margins cover a loaded 2-core machine.
struct fault_rule
{
    int hold_ms;
    qint64 video_back_ms;    // first picture after the fault's end
    qint64 commands_back_ms; // first command frame written after the end has reached the gimbal
    qint64 relay_back_ms;    // relay telemetry again (0: not checked)
};

fault_rule rule_of(fault f, int occurrence)
{
    constexpr qint64 reconnect = 2000;
    constexpr qint64 watchdog = 8000;
    constexpr qint64 attempt = 4000; // ping + camera type + RTSP connect + the loop's 1 s pause
    constexpr qint64 margin = 6000;
    switch (f) {
    case fault::gimbal_port: return {3000, 3000, reconnect + margin, 0};
    // Stopped longer than the watchdog: the watchdog has fired before the server comes back.
    case fault::rtsp_server: return {10000, attempt + margin, attempt + reconnect + margin, 0};
    case fault::camera_silent: return {5000, 3000, margin, 0};
    // The relay is dialled again every 2 s; the simulator's relay side publishes once a second.
    case fault::broker_restart: return {3000, 3000, margin, reconnect + 1000 + margin};
    // Frozen in turn shorter than the watchdog (the picture stalls and resumes) and longer (the
    // watchdog closes the video while the camera-type query of the next attempt waits on the frozen
    // camera, up to 5 s).
    case fault::freeze:
        return {occurrence % 2 == 0 ? 4000 : 10000, watchdog + attempt + margin, watchdog + attempt + reconnect + margin,
                0};
    }
    return {};
}

struct fault_result
{
    fault kind;
    qint64 start = 0;
    qint64 end = 0;
    qint64 video_back = -1;
    qint64 commands_back = -1;
    qint64 relay_back = -1;
    qint64 video_gap = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "--sim-address") == 0 && qstrncmp(argv[i + 1], "127.", 4) == 0)
            sim_address = QString::fromLatin1(argv[i + 1]);
    }
    low_ports::ensure(argc, argv, qPrintable(sim_address));
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Soak run of the station with injected faults"));
    parser.addHelpOption();
    const QCommandLineOption seconds_option(QStringLiteral("seconds"), QStringLiteral("Run length in seconds (default 120)."),
                                            QStringLiteral("n"), QStringLiteral("120"));
    const QCommandLineOption minutes_option(QStringLiteral("minutes"), QStringLiteral("Run length in minutes."),
                                            QStringLiteral("n"));
    const QCommandLineOption seed_option(QStringLiteral("seed"), QStringLiteral("Seed of the fault order (default 20)."),
                                         QStringLiteral("n"), QStringLiteral("20"));
    const QCommandLineOption warmup_option(QStringLiteral("warmup"),
                                           QStringLiteral("Seconds of fault-free running before the first fault "
                                                          "(default: 15, or 60 for runs of 10 minutes or more)."),
                                           QStringLiteral("n"));
    const QCommandLineOption warmup_rounds_option(
        QStringLiteral("warmup-rounds"),
        QStringLiteral("Fault rounds (each kind once) before the memory baseline is taken (default: 1, or 3 for "
                       "runs of 10 minutes or more): the first reconnections of each kind make the program's "
                       "lasting allocations and warm the allocator's arenas."),
        QStringLiteral("n"));
    const QCommandLineOption allocator_option(
        QStringLiteral("allocator-default"),
        QStringLiteral("Leave glibc's dynamic mmap threshold on in the program (its resident set then includes "
                       "the picture buffers the allocator caches)."));
    const QCommandLineOption address_option(
        QStringLiteral("sim-address"),
        QStringLiteral("Loopback address of the simulator (default 127.0.12.10); the broker takes the next one."),
        QStringLiteral("ip"), QStringLiteral("127.0.12.10"));
    const QCommandLineOption report_option(QStringLiteral("report"), QStringLiteral("Write the figures to this file."),
                                           QStringLiteral("file"));
    const QCommandLineOption station_log_option(QStringLiteral("station-log"),
                                                QStringLiteral("Keep everything the station logged in this file."),
                                                QStringLiteral("file"));
    const QCommandLineOption faults_option(QStringLiteral("faults"),
                                           QStringLiteral("Comma-separated fault kinds to inject (default all: "
                                                          "gimbal-port,rtsp-server,camera-silent,broker-restart,"
                                                          "sim-freeze)."),
                                           QStringLiteral("list"));
    parser.addOptions({seconds_option, minutes_option, seed_option, warmup_option, warmup_rounds_option, allocator_option,
                       address_option,
                       report_option,
                       station_log_option, faults_option});
    parser.process(app);
    sim_address = parser.value(address_option);
    if (!sim_address.startsWith(QLatin1String("127.")) || sim_address.split(QLatin1Char('.')).size() != 4
        || sim_address.split(QLatin1Char('.')).last().toInt() > 250) {
        std::printf("--sim-address must be a loopback address 127.x.y.z with z up to 250\n");
        return 2;
    }
    broker_address = next_address(sim_address, 1);
    nobody_address = next_address(sim_address, 2);
    const qint64 run_ms = parser.isSet(minutes_option) ? parser.value(minutes_option).toLongLong() * 60000
                                                        : parser.value(seconds_option).toLongLong() * 1000;
    const quint32 seed = parser.value(seed_option).toUInt();
    const qint64 warmup_ms = parser.isSet(warmup_option) ? parser.value(warmup_option).toLongLong() * 1000
                                                          : (run_ms >= 600000 ? 60000 : 15000);
    const int warmup_rounds = parser.isSet(warmup_rounds_option) ? parser.value(warmup_rounds_option).toInt()
                                                                  : (run_ms >= 600000 ? 3 : 1);

    QStringList failures;
    auto fail = [&failures](const QString &text) {
        failures << text;
        std::printf("FAIL: %s\n", qPrintable(text));
        std::fflush(stdout);
    };
    auto say = [](const QString &text) {
        std::printf("%s\n", qPrintable(text));
        std::fflush(stdout);
    };
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        say(QStringLiteral("soak_run needs an X server for the steering keys: run it under xvfb-run"));
        return 2;
    }
    if (!low_ports::can_bind(qPrintable(sim_address), 554)) {
        say(QStringLiteral("SKIP: cannot bind the camera ports 554 and 80 here (no root, no namespace)"));
        return 77;
    }

    // The broker of the relay.
    mosquitto_broker broker(broker_address);
    if (!broker.start()) {
        say(QStringLiteral("mosquitto did not start on %1").arg(broker_address));
        return 1;
    }

    simulator sim;
    QString why;
    if (!sim.start({QStringLiteral("--address"), sim_address, QStringLiteral("--camera-type"), QStringLiteral("1"),
                    QStringLiteral("--resolution"), QStringLiteral("640x360"), QStringLiteral("--fps"),
                    QStringLiteral("25"), QStringLiteral("--bitrate"), QStringLiteral("800"),
                    QStringLiteral("--broker-host"), broker_address, QStringLiteral("--broker-port"),
                    broker.port_text(), QStringLiteral("--objects"), QString()},
                   &why)) {
        say(why);
        return 1;
    }

    // The station's own settings: direct mode to the simulator, photo upload on (so the relay runs
    // too), every other endpoint on an address where nothing listens.
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/config/Ruv/Ini");
    QDir().mkpath(home.path() + "/home");
    {
        QSettings ip(home.path() + "/config/Ruv/Ini/ip.ini", QSettings::IniFormat);
        ip.setValue("TAVRIN_TCP/IP", sim_address);
        ip.setValue("TAVRIN_TCP/PORT", 2000);
        ip.setValue("TAVRIN_RTSP/IP", sim_address);
        ip.setValue("CLOUD_TCP/IP", broker_address);
        ip.setValue("CLOUD_TCP/PORT", broker.port());
        ip.setValue("CLOUD_RTSP/IP", nobody_address);
        ip.setValue("UID", "1234");
        ip.setValue("UPLOADSERVER/SERVERIP", nobody_address);
        ip.setValue("UPLOADSERVER/IFUPLOAD", 1);
        ip.setValue("UPLOADSERVER/SERVERSAVEPATH", home.path() + "/upload");
        QSettings config(home.path() + "/config/Ruv/Ini/config.ini", QSettings::IniFormat);
        config.setValue("CONN_MODE", 1);
        config.setValue("LANGUAGE", "english");
        config.setValue("BACKUPPATH", home.path() + "/backup");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", home.path() + "/config");
    env.insert("XDG_DATA_HOME", home.path() + "/data");
    env.insert("HOME", home.path() + "/home");
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("QT_LOGGING_RULES", "varnak.gimbal.tx.debug=true\ntervane.video.picture.debug=true");
    env.insert("QT_MESSAGE_PATTERN", "%{time boot} %{category}: %{message}");
    env.insert("TERVANE_GUI_GAP_PROBE", "1000");
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.insert("SDL_VIDEODRIVER", "dummy");
    if (!parser.isSet(allocator_option)) {
        // Pictures are megabytes each. glibc serves the first from mmap, then raises its mmap
        // threshold and keeps later ones in its heaps, which it seldom gives back: the resident set
        // then shows which buffers the allocator happens to cache, not what the program holds. A
        // fixed threshold keeps large buffers in mmap, so what is freed leaves the resident set.
        env.insert("MALLOC_MMAP_THRESHOLD_", "1048576");
    }

    station_log log;
    QFile station_log_file(parser.value(station_log_option));
    if (parser.isSet(station_log_option) && station_log_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        log.copy = &station_log_file;
    QProcess station;
    station.setProcessEnvironment(env);
    station.setWorkingDirectory(QStringLiteral(TERVANE_BINARY_DIR "/app"));
    station.setProcessChannelMode(QProcess::MergedChannels);
    QObject::connect(&station, &QProcess::readyRead, [&] { log.feed(station.readAll()); });
    station.start(QStringLiteral(TERVANE_PROGRAM), {QStringLiteral("--connect")});
    if (!station.waitForStarted(10000)) {
        say(QStringLiteral("tervane did not start"));
        return 1;
    }
    const qint64 station_pid = station.processId();
    QProcess keys;
    auto finish = [&](int code) {
        if (keys.state() != QProcess::NotRunning) {
            keys.kill();
            keys.waitForFinished(3000);
        }
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("w"), QStringLiteral("a"),
                                                       QStringLiteral("s"), QStringLiteral("d")});
        station.kill();
        station.waitForFinished(10000);
        sim.stop();
        broker.stop();
        return code;
    };
    auto running = [&] { return station.state() == QProcess::Running; };

    if (!wait_for([&] { return !log.connects.empty() && !log.pictures.empty(); }, 60000)) {
        say(QStringLiteral("the station did not connect and show a picture within 60 s:\n")
            + QString::fromLocal8Bit(log.tail.right(4000)));
        return finish(1);
    }
    say(QStringLiteral("connected; first picture"));

    // Steering as the operator does it: the mouse puts the focus on the live view, then W/A/S/D
    // are held and released in turn.
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                             QString::number(station_pid)});
    search.waitForFinished(10000);
    QString window;
    qint64 largest = 0;
    for (const QByteArray &id : search.readAllStandardOutput().split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        QProcess geometry;
        geometry.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), QString::fromLatin1(id.trimmed())});
        geometry.waitForFinished(5000);
        const QByteArray text = geometry.readAllStandardOutput();
        const int at = text.indexOf("Geometry: ");
        if (at < 0)
            continue;
        const QList<QByteArray> size = text.mid(at + 10).trimmed().split('x');
        const qint64 area = size.value(0).toLongLong() * size.value(1).toLongLong();
        if (area > largest) {
            largest = area;
            window = QString::fromLatin1(id.trimmed());
        }
    }
    if (window.isEmpty()) {
        say(QStringLiteral("no window of the station found through xdotool"));
        return finish(1);
    }
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    // The view fills the window's middle; a short click focuses it and commands nothing.
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                                  QStringLiteral("300"), QStringLiteral("250"), QStringLiteral("click"),
                                                  QStringLiteral("1")});
    keys.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    keys.start(QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("while :; do for k in w d s a; do xdotool keydown $k; sleep 0.4; "
                                                     "xdotool keyup $k; sleep 0.15; done; done")});
    if (!wait_for([&] { return log.written.size() >= 10; }, 15000)) {
        say(QStringLiteral("no steering frame written within 15 s of typing:\n") + QString::fromLocal8Bit(log.tail.right(3000)));
        return finish(1);
    }
    say(QStringLiteral("steering flows"));

    const qint64 started = now_ms();
    const qint64 watch_from = log.pictures.front();
    pump(int(warmup_ms));
    if (!running()) {
        say(QStringLiteral("the station ended during warm-up:\n") + QString::fromLocal8Bit(log.tail.right(3000)));
        return finish(1);
    }
    // Threads and descriptors must not grow from here on; memory is judged from the end of the
    // warm-up rounds.
    const proc_figures before_faults = settled_figures(station_pid, pump);
    proc_figures baseline = before_faults;
    say(QStringLiteral("before the faults, after %1 s: rss %2 kB, threads %3, fds %4")
            .arg(warmup_ms / 1000)
            .arg(baseline.rss_kb)
            .arg(baseline.threads)
            .arg(baseline.fds));
    proc_figures peak = before_faults;

    std::mt19937 order(seed);
    std::vector<fault> kinds;
    for (fault kind : {fault::gimbal_port, fault::rtsp_server, fault::camera_silent, fault::broker_restart, fault::freeze}) {
        if (!parser.isSet(faults_option)
            || parser.value(faults_option).split(QLatin1Char(',')).contains(QLatin1String(fault_name(kind))))
            kinds.push_back(kind);
    }
    if (kinds.empty()) {
        say(QStringLiteral("--faults names no known fault kind"));
        return finish(2);
    }
    std::vector<fault_result> results;
    // Frames the station logged as written that a fault may legitimately have lost (written into a
    // socket the simulator then closed): those logged from 500 ms before the close was ordered
    // until 1 s after the simulator confirmed it.
    std::vector<std::pair<qint64, qint64>> loss_windows;
    auto loss_allowed = [&](qint64 until) {
        qint64 n = 0;
        for (const auto &w : loss_windows) {
            const qint64 to = std::min(w.second, until);
            if (to >= w.first)
                n += qint64(first_at_or_after(log.written, to + 1) - first_at_or_after(log.written, w.first));
        }
        return n;
    };
    qint64 worst_unexplained = 0;
    auto check_no_loss = [&](const char *when) {
        // Everything written until one second ago has arrived, apart from the allowed windows.
        const qint64 received = sim.received();
        const qint64 cutoff = now_ms() - 1000;
        const qint64 written = qint64(first_at_or_after(log.written, cutoff + 1));
        const qint64 missing = written - loss_allowed(cutoff) - received;
        worst_unexplained = std::max(worst_unexplained, missing);
        if (missing > 0)
            fail(QStringLiteral("%1: %2 command frames written before %3 ms ago never reached the simulator "
                                "(written %4, allowed lost %5, received %6)")
                     .arg(QLatin1String(when))
                     .arg(missing)
                     .arg(1000)
                     .arg(written)
                     .arg(loss_allowed(cutoff))
                     .arg(received));
        return received;
    };

    int round = 0;
    std::map<fault, int> occurrences;
    while (now_ms() - started < run_ms && running()) {
        std::vector<fault> this_round = kinds;
        std::shuffle(this_round.begin(), this_round.end(), order);
        ++round;
        for (fault kind : this_round) {
            if (now_ms() - started >= run_ms || !running())
                break;
            check_no_loss("before a fault");
            const fault_rule rule = rule_of(kind, occurrences[kind]++);
            fault_result r;
            r.kind = kind;
            r.start = now_ms();
            switch (kind) {
            case fault::gimbal_port: {
                const QByteArray answer = sim.command("gimbal close", "gimbal closed");
                loss_windows.emplace_back(r.start - 500, now_ms() + 1000);
                if (answer.isEmpty())
                    fail(QStringLiteral("the simulator did not confirm \"gimbal close\""));
                pump(rule.hold_ms);
                if (sim.command("gimbal open", "gimbal open") != "gimbal open")
                    fail(QStringLiteral("the simulator did not reopen its gimbal port"));
                break;
            }
            case fault::rtsp_server:
                if (sim.command("rtsp stop", "rtsp stop").isEmpty())
                    fail(QStringLiteral("the simulator did not stop RTSP"));
                pump(rule.hold_ms);
                if (sim.command("rtsp start", "rtsp start") != "rtsp started")
                    fail(QStringLiteral("the simulator did not restart RTSP"));
                break;
            case fault::camera_silent:
                sim.command("camera silent on", "camera silent on");
                pump(rule.hold_ms);
                sim.command("camera silent off", "camera silent off");
                break;
            case fault::broker_restart:
                broker.stop();
                pump(rule.hold_ms);
                if (!broker.start())
                    fail(QStringLiteral("mosquitto did not start again"));
                break;
            case fault::freeze:
                sim.signal(SIGSTOP);
                pump(rule.hold_ms);
                sim.signal(SIGCONT);
                break;
            }
            r.end = now_ms();
            // Back: a picture after the end; a frame written after the end has arrived; relay
            // telemetry after the end.
            const qint64 limit = std::max({rule.video_back_ms, rule.commands_back_ms, rule.relay_back_ms});
            QElapsedTimer waited;
            waited.start();
            while (waited.elapsed() < limit + 20000 && running()) {
                if (r.video_back < 0) {
                    const size_t i = first_at_or_after(log.pictures, r.end);
                    if (i < log.pictures.size())
                        r.video_back = log.pictures[i] - r.end;
                }
                if (r.relay_back < 0) {
                    const size_t i = first_at_or_after(log.relay, r.end);
                    if (i < log.relay.size())
                        r.relay_back = log.relay[i] - r.end;
                }
                if (r.commands_back < 0) {
                    const size_t first = first_at_or_after(log.written, r.end);
                    if (first < log.written.size()) {
                        const qint64 needed = qint64(first) + 1 - loss_allowed(log.written[first]);
                        if (sim.received() >= needed)
                            r.commands_back = now_ms() - r.end;
                    }
                }
                if (r.video_back >= 0 && r.commands_back >= 0 && (rule.relay_back_ms == 0 || r.relay_back >= 0))
                    break;
                pump(100);
            }
            r.video_gap = longest_gap(log.pictures, r.start, r.end + std::max<qint64>(r.video_back, 0));
            results.push_back(r);
            say(QStringLiteral("round %1 %2: video back %3 ms (longest picture gap %4 ms), commands back %5 ms%6")
                    .arg(round)
                    .arg(QLatin1String(fault_name(kind)))
                    .arg(r.video_back)
                    .arg(r.video_gap)
                    .arg(r.commands_back)
                    .arg(rule.relay_back_ms ? QStringLiteral(", relay back %1 ms").arg(r.relay_back) : QString()));
            if (r.video_back < 0 || r.video_back > rule.video_back_ms)
                fail(QStringLiteral("%1: pictures back after %2 ms, allowed %3 ms")
                         .arg(QLatin1String(fault_name(kind)))
                         .arg(r.video_back)
                         .arg(rule.video_back_ms));
            if (r.commands_back < 0 || r.commands_back > rule.commands_back_ms)
                fail(QStringLiteral("%1: commands reach the gimbal again after %2 ms, allowed %3 ms")
                         .arg(QLatin1String(fault_name(kind)))
                         .arg(r.commands_back)
                         .arg(rule.commands_back_ms));
            if (rule.relay_back_ms && (r.relay_back < 0 || r.relay_back > rule.relay_back_ms))
                fail(QStringLiteral("%1: relay telemetry back after %2 ms, allowed %3 ms")
                         .arg(QLatin1String(fault_name(kind)))
                         .arg(r.relay_back)
                         .arg(rule.relay_back_ms));
            pump(2000);
            const proc_figures now = read_proc(station_pid);
            say(QStringLiteral("  station: rss %1 kB, threads %2, fds %3").arg(now.rss_kb).arg(now.threads).arg(now.fds));
            peak.rss_kb = std::max(peak.rss_kb, now.rss_kb);
            peak.threads = std::max(peak.threads, now.threads);
            peak.fds = std::max(peak.fds, now.fds);
        }
        if (round == warmup_rounds) {
            baseline = settled_figures(station_pid, pump);
            say(QStringLiteral("memory baseline after %1 warm-up round(s): rss %2 kB").arg(round).arg(baseline.rss_kb));
        }
    }
    if (round <= warmup_rounds)
        fail(QStringLiteral("the run ended within its %1 warm-up round(s): no memory figure after warm-up (run longer)")
                 .arg(warmup_rounds));
    if (!running()) {
        fail(QStringLiteral("the station ended during the run:\n") + QString::fromLocal8Bit(log.tail.right(3000)));
        return finish(1);
    }

    // Stop typing, let the last frames land, then count everything.
    keys.kill();
    keys.waitForFinished(3000);
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("w"), QStringLiteral("a"),
                                                   QStringLiteral("s"), QStringLiteral("d")});
    pump(2000);
    const qint64 final_received = check_no_loss("at the end");
    const qint64 final_written = qint64(log.written.size());
    const qint64 final_allowed = loss_allowed(now_ms());
    if (final_received > final_written)
        fail(QStringLiteral("the simulator received %1 frames, more than the %2 the station logged as written")
                 .arg(final_received)
                 .arg(final_written));
    const proc_figures end = settled_figures(station_pid, pump);

    // The window answered: the probe's longest gap since the first picture. The part of a gap the
    // GUI thread spent ready to run while the machine gave it no processor is the machine's, not
    // the program's; both figures are reported.
    int max_gap = 0;
    int max_gap_wait = 0;
    int max_held = 0;
    qint64 max_held_at = 0;
    for (const auto &g : log.gaps) {
        if (g.at < watch_from)
            continue;
        if (g.gap_ms > max_gap) {
            max_gap = g.gap_ms;
            max_gap_wait = g.cpu_wait_ms;
        }
        if (g.gap_ms - g.cpu_wait_ms > max_held) {
            max_held = g.gap_ms - g.cpu_wait_ms;
            max_held_at = g.at;
        }
    }
    if (log.gaps.size() < size_t((now_ms() - watch_from) / 1000 / 2))
        fail(QStringLiteral("the GUI gap probe reported only %1 times").arg(log.gaps.size()));
    if (max_held > 1000)
        fail(QStringLiteral("the window stopped answering for %1 ms, not counting waits for a CPU (%2 s into the run)")
                 .arg(max_held)
                 .arg((max_held_at - watch_from) / 1000));

    // Growth: the end against the baseline after warm-up.
    // A few MB: about three of the view's pictures, which the allocator may keep at any moment.
    constexpr qint64 rss_growth_limit_kb = 8 * 1024;
    if (end.rss_kb - baseline.rss_kb > rss_growth_limit_kb)
        fail(QStringLiteral("resident set grew by %1 kB (%2 -> %3 kB), allowed %4 kB")
                 .arg(end.rss_kb - baseline.rss_kb)
                 .arg(baseline.rss_kb)
                 .arg(end.rss_kb)
                 .arg(rss_growth_limit_kb));
    if (end.threads > before_faults.threads)
        fail(QStringLiteral("threads grew from %1 to %2").arg(before_faults.threads).arg(end.threads));
    if (end.fds > before_faults.fds)
        fail(QStringLiteral("file descriptors grew from %1 to %2:\n    before the faults: %3\n    at the end: %4")
                 .arg(before_faults.fds)
                 .arg(end.fds)
                 .arg(before_faults.fd_targets.join(' '), end.fd_targets.join(' ')));

    // Figures.
    std::map<fault, fault_result> worst;
    std::map<fault, int> count;
    for (const fault_result &r : results) {
        ++count[r.kind];
        fault_result &w = worst.emplace(r.kind, r).first->second;
        w.video_back = std::max(w.video_back, r.video_back);
        w.commands_back = std::max(w.commands_back, r.commands_back);
        w.relay_back = std::max(w.relay_back, r.relay_back);
        w.video_gap = std::max(w.video_gap, r.video_gap);
    }
    QString report;
    report += QStringLiteral("soak run: %1 s, seed %2, %3 faults in %4 rounds\n")
                  .arg((now_ms() - started) / 1000)
                  .arg(seed)
                  .arg(results.size())
                  .arg(round);
    for (const auto &w : worst) {
        const fault_rule rule = rule_of(w.first, 0);
        report += QStringLiteral("  %1 x%2: worst video back %3 ms (allowed %4), longest picture gap %5 ms, worst "
                                 "commands back %6 ms (allowed %7)%8\n")
                      .arg(QLatin1String(fault_name(w.first)), -15)
                      .arg(count[w.first])
                      .arg(w.second.video_back)
                      .arg(rule.video_back_ms)
                      .arg(w.second.video_gap)
                      .arg(w.second.commands_back)
                      .arg(rule.commands_back_ms)
                      .arg(rule.relay_back_ms ? QStringLiteral(", worst relay back %1 ms (allowed %2)")
                                                    .arg(w.second.relay_back)
                                                    .arg(rule.relay_back_ms)
                                              : QString());
    }
    report += QStringLiteral("  commands: %1 written, %2 received, %3 in loss windows, %4 lost outside them\n")
                  .arg(final_written)
                  .arg(final_received)
                  .arg(final_allowed)
                  .arg(std::max<qint64>(0, worst_unexplained));
    report += QStringLiteral("  pictures: %1; relay telemetry records: %2\n").arg(log.pictures.size()).arg(log.relay.size());
    report += QStringLiteral("  GUI: longest gap %1 ms (%2 ms of it waiting for a CPU); longest without a CPU wait %3 ms; "
                             "%4 reports\n")
                  .arg(max_gap)
                  .arg(max_gap_wait)
                  .arg(max_held)
                  .arg(log.gaps.size());
    report += QStringLiteral("  memory: rss %1 kB before the faults, %2 kB after %3 warm-up round(s), %4 kB at the end "
                             "(%5%6 kB), peak %7 kB\n")
                  .arg(before_faults.rss_kb)
                  .arg(baseline.rss_kb)
                  .arg(warmup_rounds)
                  .arg(end.rss_kb)
                  .arg(end.rss_kb >= baseline.rss_kb ? "+" : "")
                  .arg(end.rss_kb - baseline.rss_kb)
                  .arg(peak.rss_kb);
    report += QStringLiteral("  threads: %1 before the faults, %2 at the end, peak %3; fds: %4, %5, peak %6\n")
                  .arg(before_faults.threads)
                  .arg(end.threads)
                  .arg(peak.threads)
                  .arg(before_faults.fds)
                  .arg(end.fds)
                  .arg(peak.fds);
    report += failures.isEmpty() ? QStringLiteral("PASS\n")
                                 : QStringLiteral("FAILED (%1):\n  %2\n").arg(failures.size()).arg(failures.join("\n  "));
    std::printf("%s", qPrintable(report));
    std::fflush(stdout);
    if (parser.isSet(report_option)) {
        QDir().mkpath(QFileInfo(parser.value(report_option)).absolutePath());
        QFile out(parser.value(report_option));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            out.write(report.toUtf8());
    }
    if (!failures.isEmpty()) {
        std::printf("station log tail:\n%s\n", log.tail.right(6000).constData());
        std::fflush(stdout);
    }
    return finish(failures.isEmpty() ? 0 : 1);
}
