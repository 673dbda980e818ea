#include "frame_stamp.h"
#include "layout_rules.h"
#include "live_view_rules.h"
#include "sim_process.h"

#include <varnak/device_codes.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

// The real `tervane` program on a real X server (run under xvfb-run), started with --connect against
// one simulator, and driven with real pointer presses (xdotool). Where to press is worked out without
// looking at the screen: the window's geometry from the X server, then the same layout rules the
// program applies (one camera: its view fills the window; the overlay column of that view).
namespace
{
struct tool_run
{
    int code = -1;
    QByteArray out;
    QByteArray err;
};

tool_run run_tool(const QString &program, const QStringList &arguments, int timeout_ms = 60000)
{
    QProcess p;
    p.start(program, arguments);
    tool_run r;
    if (!p.waitForStarted(10000))
        return r;
    if (!p.waitForFinished(timeout_ms)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

bool xdotool(const QStringList &arguments)
{
    return run_tool(QStringLiteral("xdotool"), arguments).code == 0;
}

// The program's largest visible top-level window on the X server, in screen pixels.
QRect program_window(qint64 pid)
{
    const tool_run found = run_tool(QStringLiteral("xdotool"),
                                    {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                     QString::number(pid)});
    QRect best;
    for (const QByteArray &id : found.out.split('\n')) {
        if (id.trimmed().isEmpty())
            continue;
        const tool_run g = run_tool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                                 QStringLiteral("--shell"), QString::fromLatin1(id.trimmed())});
        QRect r;
        for (const QByteArray &line : g.out.split('\n')) {
            const QList<QByteArray> kv = line.split('=');
            if (kv.size() != 2)
                continue;
            if (kv[0] == "X")
                r.moveLeft(kv[1].toInt());
            else if (kv[0] == "Y")
                r.moveTop(kv[1].toInt());
            else if (kv[0] == "WIDTH")
                r.setWidth(kv[1].toInt());
            else if (kv[0] == "HEIGHT")
                r.setHeight(kv[1].toInt());
        }
        if (r.width() * r.height() > best.width() * best.height())
            best = r;
    }
    return best;
}

// Screen position of the centre of overlay column entry `k` (0 full screen, 1 capture, 2 video,
// 3 down, 4 back, ...) of the first camera's view, for a single-camera gimbal on the live face.
QPoint column_button(const QRect &window, int k)
{
    // The live face puts the view area over the whole window; with one camera only the first view is
    // open and the layout gives it the whole area.
    const QVector<layout_view> views{{true, 0}, {false, 1}, {false, 2}, {false, 3}};
    const layout_result placed = compute_layout(views, -1, false, window.width(), window.height(), layout_state{});
    QRect view_rect;
    for (const layout_step &step : placed.steps) {
        if (step.index == 0 && step.kind == layout_step::place)
            view_rect = step.geometry;
    }
    if (view_rect.isEmpty() || !visibility_for(0, view_rect.size(), window.width(), false, camera_type_single).controls)
        return QPoint(-1, -1);
    const overlay_layout overlay = layout_overlay(view_rect.size(), false);
    return window.topLeft() + view_rect.topLeft() + overlay.column.at(k).center();
}

double state_value(const QString &state, const QString &key)
{
    const QRegularExpression re(QStringLiteral("\\b%1=(-?[0-9.]+)").arg(key));
    const QRegularExpressionMatch m = re.match(state);
    return m.hasMatch() ? m.captured(1).toDouble() : qQNaN();
}

double share_near(const QImage &shot, const QRect &area, QColor colour)
{
    int hits = 0;
    int total = 0;
    for (int y = area.top(); y <= area.bottom(); y += 4)
        for (int x = area.left(); x <= area.right(); x += 4) {
            const QColor c = shot.pixelColor(x, y);
            hits += qAbs(c.red() - colour.red()) <= 6 && qAbs(c.green() - colour.green()) <= 6
                    && qAbs(c.blue() - colour.blue()) <= 6;
            ++total;
        }
    return total ? double(hits) / total : 1.0;
}

QString artefact(const QString &name)
{
    const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

// The program with its own settings folder, started with --connect, its console collected.
struct program_run
{
    QTemporaryDir home;
    QProcess process;
    QByteArray log;

    void write_settings(const QString &address, const QVariantMap &config_extra)
    {
        QDir().mkpath(home.path() + "/Ruv/Ini");
        QSettings ip(home.path() + "/Ruv/Ini/ip.ini", QSettings::IniFormat);
        ip.setValue("TAVRIN_TCP/IP", address);
        ip.setValue("TAVRIN_TCP/PORT", 2000);
        ip.setValue("TAVRIN_RTSP/IP", address);
        // Nothing else may be reached: the other addresses are unused ones of this test's range.
        ip.setValue("CLOUD_TCP/IP", "127.0.14.59");
        ip.setValue("CLOUD_RTSP/IP", "127.0.14.59");
        ip.setValue("UPLOADSERVER/SERVERIP", "127.0.14.59");
        ip.setValue("UPLOADSERVER/IFUPLOAD", "0");
        QSettings config(home.path() + "/Ruv/Ini/config.ini", QSettings::IniFormat);
        config.setValue("CONN_MODE", 1);
        config.setValue("LANGUAGE", "english");
        for (auto it = config_extra.cbegin(); it != config_extra.cend(); ++it)
            config.setValue(it.key(), it.value());
    }

    bool start()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("HOME", home.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(QStringLiteral(TERVANE_BINARY_DIR "/app"));
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TERVANE_PROGRAM), {QStringLiteral("--connect")});
        return process.waitForStarted(10000);
    }

    // Reads the console until `text` appeared, the time is up or the program ended.
    bool wait_for(const QByteArray &text, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!log.contains(text) && clock.elapsed() < ms && process.state() == QProcess::Running) {
            process.waitForReadyRead(100);
            log += process.readAll();
        }
        log += process.readAll();
        return log.contains(text);
    }

    ~program_run()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};
} // namespace

class test_program_live : public QObject
{
    Q_OBJECT

    QString sim_error;

    bool start_sim(sim_process &sim, const QString &address)
    {
        sim_error = sim.start({QStringLiteral("--address"), address, QStringLiteral("--camera-type"),
                               QString::number(camera_type_single), QStringLiteral("--resolution"),
                               QStringLiteral("640x360"), QStringLiteral("--fps"), QStringLiteral("25"),
                               QStringLiteral("--objects"), QString()});
        return sim_error.isEmpty();
    }

    // Waits for the live face with the first view's picture and the command link, returns the screen
    // shot and the window.
    bool wait_for_live_scene(program_run &program, sim_process &sim, QImage &shot, QRect &window)
    {
        if (!program.wait_for("start view", 60000))
            return false;
        // Once the video is up the command link is made again to the gimbal's address ("reset ip"),
        // and until it is connected again ("Connected!") a press would send nothing.
        QElapsedTimer linked;
        linked.start();
        while (program.log.lastIndexOf("Connected!") < program.log.lastIndexOf("reset ip") && linked.elapsed() < 30000)
            program.wait_for("\x01", 200);
        if (program.log.lastIndexOf("Connected!") < program.log.lastIndexOf("reset ip"))
            return false;
        QElapsedTimer clock;
        clock.start();
        QScreen *screen = QGuiApplication::primaryScreen();
        while (clock.elapsed() < 30000) {
            window = program_window(program.process.processId());
            if (!window.isEmpty() && sim.media_paths().size() == 1) {
                shot = screen->grabWindow(0).toImage();
                // The picture covers the window: it is neither black nor the setup face's colour.
                if (share_near(shot, window, QColor(0, 0, 0)) < 0.2
                    && share_near(shot, window, QColor(0x12, 0x19, 0x22)) < 0.2)
                    return true;
            }
            QTest::qWait(250);
        }
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server (run through xvfb-run)");
        if (run_tool(QStringLiteral("xdotool"), {QStringLiteral("version")}).code != 0)
            QSKIP("xdotool is not installed (scripts/install-deps.sh installs it)");
    }

    // Holding the left button on the picture steers the simulated gimbal away; a press on the view's
    // "back" button brings it home.
    void back_button_moves_the_gimbal_home()
    {
        const QString address = QStringLiteral("127.0.14.50");
        sim_process sim;
        if (!start_sim(sim, address)) {
            if (sim_error.contains(QLatin1String("Permission denied")) || sim_error.contains(QLatin1String("right to bind")))
                QSKIP("cannot bind the camera ports 554 and 80: run as root, or give gimbal_sim cap_net_bind_service");
            QFAIL(qPrintable(sim_error));
        }
        program_run program;
        program.write_settings(address, {});
        QVERIFY(program.start());
        QImage shot;
        QRect window;
        QVERIFY2(wait_for_live_scene(program, sim, shot, window), program.log.right(3000).constData());
        QVERIFY(shot.copy(window).save(artefact(QStringLiteral("program_live_scene.png"))));
        // The black and white blocks along the top edge, right of the counter panel, are the
        // simulator's frame number drawn into every picture it sends (the panel hides its first
        // bits): scaled to the view, each block of the number row is the inverse of the one below.
        const QImage view_shot = shot.copy(window);
        const double block_x = frame_stamp::block_size(640) * double(window.width()) / 640;
        const double block_y = frame_stamp::block_size(640) * double(window.height()) / 360;
        int inverted = 0;
        int visible = 0;
        for (int i = 0; i < frame_stamp::bits; ++i) {
            const int x = int((i + 0.5) * block_x);
            if (x < 260)
                continue;  // under the counter panel
            ++visible;
            const int top = qGray(view_shot.pixel(x, int(block_y / 2)));
            const int bottom = qGray(view_shot.pixel(x, int(block_y * 1.5)));
            inverted += (top > 200 && bottom < 55) || (top < 55 && bottom > 200);
        }
        QVERIFY(visible >= 16);
        QCOMPARE(inverted, visible);

        // Steer: hold the button a quarter of the view right of and above the centre.
        const QPoint steer_at = window.center() + QPoint(window.width() / 4, -window.height() / 4);
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(steer_at.x()), QString::number(steer_at.y())}));
        QVERIFY(xdotool({"mousedown", "1"}));
        QTest::qWait(1500);
        QVERIFY(xdotool({"mouseup", "1"}));
        QString state;
        QTRY_VERIFY_WITH_TIMEOUT((state = sim.state(), state_value(state, "pan") != 0.0 && state_value(state, "tilt") != 0.0),
                                 10000);
        qInfo("steered to %s", qPrintable(state));

        const QPoint back = column_button(window, 4);
        QVERIFY2(window.contains(back), "the back button is not on the window");
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(back.x()), QString::number(back.y())}));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT((state = sim.state(), state_value(state, "pan") == 0.0 && state_value(state, "tilt") == 0.0),
                                 15000);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(window).save(
            artefact(QStringLiteral("program_live_back_pressed.png"))));
        QCOMPARE(program.process.state(), QProcess::Running);
    }

    // The operator starts a recording with the view's "video" button; the camera confirms it, the
    // local backup runs, and the program is killed with SIGKILL after more than 5 s of video: the
    // file plays as MP4/H.264 for at least 3 s without a decoding error.
    void recording_survives_kill()
    {
        const QString address = QStringLiteral("127.0.14.51");
        sim_process sim;
        if (!start_sim(sim, address)) {
            if (sim_error.contains(QLatin1String("Permission denied")) || sim_error.contains(QLatin1String("right to bind")))
                QSKIP("cannot bind the camera ports 554 and 80: run as root, or give gimbal_sim cap_net_bind_service");
            QFAIL(qPrintable(sim_error));
        }
        QTemporaryDir recordings;
        QVERIFY(recordings.isValid());
        program_run program;
        program.write_settings(address, {{QStringLiteral("BACKUP"), 1}, {QStringLiteral("BACKUPPATH"), recordings.path()}});
        QVERIFY(program.start());
        QImage shot;
        QRect window;
        QVERIFY2(wait_for_live_scene(program, sim, shot, window), program.log.right(3000).constData());

        const QPoint video = column_button(window, 2);
        QVERIFY2(window.contains(video), "the video button is not on the window");
        QVERIFY(xdotool({"mousemove", "--sync", QString::number(video.x()), QString::number(video.y())}));
        QVERIFY(xdotool({"click", "1"}));
        // The simulated camera records, the program hears it confirmed and starts the backup.
        const int logged = program.log.size();
        QElapsedTimer waited;
        waited.start();
        while (state_value(sim.state(), "recording") != 1.0 && waited.elapsed() < 15000)
            program.wait_for("\x01", 200);
        QVERIFY2(state_value(sim.state(), "recording") == 1.0, program.log.mid(logged).right(1000).constData());
        QVERIFY2(program.wait_for("data record start...", 20000), program.log.right(3000).constData());
        QStringList files;
        QTRY_VERIFY_WITH_TIMEOUT(
            (files = QDir(recordings.path()).entryList({QStringLiteral("*.mp4")}, QDir::Files)).size() == 1, 10000);
        const QString path = recordings.filePath(files.first());
        QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}\\.\\d\\d\\.\\d\\d_\\d\\d\\.\\d\\d\\.\\d\\d\\.\\d{3}\\.mp4$"))
                    .match(files.first())
                    .hasMatch());

        // More than 5 s of video on its way into the file, then the program dies without a word.
        QTest::qWait(5500);
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(window).save(
            artefact(QStringLiteral("program_live_recording.png"))));
        QCOMPARE(program.process.state(), QProcess::Running);
        ::kill(pid_t(program.process.processId()), SIGKILL);
        QVERIFY(program.process.waitForFinished(10000));
        QCOMPARE(program.process.exitStatus(), QProcess::CrashExit);

        const tool_run probe = run_tool(QStringLiteral("ffprobe"),
                                        {"-v", "error", "-show_entries", "format=format_name,duration:stream=codec_name",
                                         "-of", "json", path});
        QVERIFY2(probe.code == 0, probe.err.constData());
        const QJsonObject root = QJsonDocument::fromJson(probe.out).object();
        const QString format = root["format"].toObject()["format_name"].toString();
        const double duration = root["format"].toObject()["duration"].toString().toDouble();
        const QString codec = root["streams"].toArray().first().toObject()["codec_name"].toString();
        qInfo("%s: %s, %s, %.2f s", qPrintable(files.first()), qPrintable(format), qPrintable(codec), duration);
        QVERIFY2(format.contains(QLatin1String("mp4")), qPrintable(format));
        QCOMPARE(codec, QStringLiteral("h264"));
        QVERIFY2(duration >= 3.0, qPrintable(QString::number(duration)));
        const tool_run decoded = run_tool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
        QCOMPARE(decoded.code, 0);
        QVERIFY2(decoded.err.trimmed().isEmpty(), decoded.err.constData());
        // The subtitle file beside it has a cue for every second recorded.
        QFile srt(path.left(path.size() - 4) + QStringLiteral(".srt"));
        QVERIFY(srt.open(QIODevice::ReadOnly));
        QVERIFY(srt.readAll().count("-->") >= 4);
    }
};

QTEST_MAIN(test_program_live)
#include "test_program_live.moc"
