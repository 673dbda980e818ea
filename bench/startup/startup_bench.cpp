// Start-up benchmark: the program launched with --connect against gimbal_sim on loopback, timed from
// the launch to the first picture painted in the live view, several launches, median reported. Each
// launch is split at the program's own log lines into the steps the time goes to:
//
//   window      launch -> "connect" pressed (process start, settings, building and showing the window)
//   checks      -> RTSP asked for (reachability check, camera-type query)
//   rtsp        -> first unit in (RTSP set-up and the simulator's first key frame: mostly the peer's)
//   decode      -> "connect success!" (decoder set-up, first picture decoded)
//   view        -> "first picture painted" (live face shown, picture handed over and painted)
//
// The camera's URLs use the default ports (554, 80), so the simulator needs to bind them (root, or
// gimbal_sim with cap_net_bind_service). The program runs on the platform QT_QPA_PLATFORM names
// (offscreen when unset; run under xvfb-run with QT_QPA_PLATFORM=xcb for a real X server).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct step
{
    const char *name;
    const char *line; // the log line that ends the step
};

const step steps[] = {{"window", "select tavrin"},
                      {"checks", "tavrin_connect url"},
                      {"rtsp", "RTSP连接成功"},
                      {"decode", "connect success!"},
                      {"view", "first picture painted"}};
constexpr int step_count = int(sizeof(steps) / sizeof(steps[0]));

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print_load(const char *when)
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load %s: %.2f %.2f %.2f (1/5/15 min), %d cores\n", when, load[0], load[1], load[2],
                    QThread::idealThreadCount());
}

// Milliseconds from the launch to each step's line; negative where the line never came.
std::vector<double> launch_once(const QString &program, const QString &config_home, int limit_ms, QByteArray *log)
{
    std::vector<double> at(step_count, -1.0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config_home);
    if (!env.contains("QT_QPA_PLATFORM"))
        env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess tervane;
    tervane.setProcessEnvironment(env);
    tervane.setWorkingDirectory(QFileInfo(program).absolutePath());
    tervane.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    tervane.start(program, {QStringLiteral("--connect")});
    QByteArray pending;
    while (at[step_count - 1] < 0 && clock.elapsed() < limit_ms && tervane.state() != QProcess::NotRunning) {
        tervane.waitForReadyRead(5);
        const QByteArray got = tervane.readAll();
        if (got.isEmpty())
            continue;
        // Lines are stamped as they arrive (qDebug writes them unbuffered).
        const double now = clock.nsecsElapsed() / 1e6;
        log->append(got);
        pending += got;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            for (int i = 0; i < step_count; ++i) {
                if (at[i] < 0 && line.contains(steps[i].line))
                    at[i] = now;
            }
        }
    }
    tervane.terminate();
    if (!tervane.waitForFinished(10000)) {
        tervane.kill();
        tervane.waitForFinished(5000);
    }
    return at;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Launch with --connect to the first picture painted, against gimbal_sim on loopback"));
    parser.addHelpOption();
    const QCommandLineOption runs_option("runs", "Launches to time.", "n", "7");
    const QCommandLineOption address_option("address", "Loopback address of the simulator.", "ip", "127.0.29.1");
    const QCommandLineOption resolution_option("resolution", "Picture size of the simulated camera.", "WxH",
                                               "1920x1080");
    const QCommandLineOption camera_type_option("camera-type", "Simulated camera type.", "code", "1");
    const QCommandLineOption limit_option("limit", "Longest wait for one launch, ms.", "ms", "15000");
    const QCommandLineOption program_option("program", "The program.", "path", TERVANE_PROGRAM);
    const QCommandLineOption sim_option("sim", "gimbal_sim program.", "path", GIMBAL_SIM_PATH);
    parser.addOptions(
        {runs_option, address_option, resolution_option, camera_type_option, limit_option, program_option, sim_option});
    parser.process(app);
    const QString address = parser.value(address_option);
    if (!address.startsWith(QLatin1String("127."))) {
        std::fprintf(stderr, "the simulator runs on a loopback address only\n");
        return 2;
    }
    const int runs = qMax(1, parser.value(runs_option).toInt());
    const int limit_ms = parser.value(limit_option).toInt();
    print_load("at start");

    QProcess sim;
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(parser.value(sim_option), {"--address", address, "--camera-type", parser.value(camera_type_option),
                                         "--resolution", parser.value(resolution_option), "--objects", QString()});
    QByteArray sim_out;
    QElapsedTimer waited;
    waited.start();
    while (!sim_out.contains("camera http ready") && waited.elapsed() < 30000 && sim.state() != QProcess::NotRunning) {
        sim.waitForReadyRead(100);
        sim_out += sim.readAll();
    }
    if (!sim_out.contains("camera http ready")) {
        std::fprintf(stderr, "gimbal_sim did not get ready (ports 554 and 80 need root):\n%s\n", sim_out.constData());
        return 1;
    }

    // Settings of our own: every endpoint on loopback, direct connection, English.
    QTemporaryDir home;
    QDir().mkpath(home.path() + "/Ruv/Ini");
    {
        QSettings ip(home.path() + "/Ruv/Ini/ip.ini", QSettings::IniFormat);
        ip.setValue("TAVRIN_TCP/IP", address);
        ip.setValue("TAVRIN_TCP/PORT", 2000);
        ip.setValue("TAVRIN_RTSP/IP", address);
        ip.setValue("CLOUD_TCP/IP", "127.0.29.2");
        ip.setValue("CLOUD_RTSP/IP", "127.0.29.2");
        ip.setValue("UPLOADSERVER/SERVERIP", "127.0.29.3");
        QSettings config(home.path() + "/Ruv/Ini/config.ini", QSettings::IniFormat);
        config.setValue("CONN_MODE", 1);
        config.setValue("LANGUAGE", "english");
    }

    std::printf("\n[start-up] tervane --connect against gimbal_sim on %s (%s, camera type %s), platform %s, %d "
                "launches\n",
                qPrintable(address), qPrintable(parser.value(resolution_option)),
                qPrintable(parser.value(camera_type_option)),
                qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM").constData() : "offscreen",
                runs);
    std::printf("  %-6s", "run");
    for (const step &s : steps)
        std::printf(" %9s", s.name);
    std::printf(" | first picture (ms from launch)\n");
    std::vector<std::vector<double>> durations(step_count);
    std::vector<double> totals;
    for (int run = 0; run < runs; ++run) {
        QByteArray log;
        const std::vector<double> at = launch_once(parser.value(program_option), home.path(), limit_ms, &log);
        if (at[step_count - 1] < 0) {
            std::fprintf(stderr, "launch %d: no picture painted within %d ms; its log ends:\n%s\n", run + 1, limit_ms,
                         log.right(3000).constData());
            return 1;
        }
        std::printf("  %-6d", run + 1);
        double before = 0.0;
        for (int i = 0; i < step_count; ++i) {
            // A step whose line did not come is counted in the next one.
            const double end = at[i] >= 0 ? at[i] : before;
            std::printf(" %9.0f", end - before);
            durations[size_t(i)].push_back(end - before);
            before = end;
        }
        totals.push_back(at[step_count - 1]);
        std::printf(" | %.0f\n", at[step_count - 1]);
    }
    std::printf("  %-6s", "median");
    for (int i = 0; i < step_count; ++i)
        std::printf(" %9.0f", median(durations[size_t(i)]));
    const double total = median(totals);
    std::printf(" | %.0f (target <= 1000 ms: %s)\n", total, total <= 1000 ? "met" : "NOT met");
    print_load("at end");
    sim.kill();
    sim.waitForFinished(5000);
    return 0;
}
