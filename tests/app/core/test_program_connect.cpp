#include "sim_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The real program on a real X server (run under xvfb-run), started with --connect against the
// simulator on 127.0.1.60: it presses "connect" by itself and shows the live face. The screen is kept
// as a test artefact.
class test_program_connect : public QObject
{
    Q_OBJECT

    static double share_near(const QImage &shot, QColor colour)
    {
        int hits = 0;
        int total = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) {
                const QColor c = shot.pixelColor(x, y);
                hits += qAbs(c.red() - colour.red()) <= 6 && qAbs(c.green() - colour.green()) <= 6
                        && qAbs(c.blue() - colour.blue()) <= 6;
                ++total;
            }
        return double(hits) / total;
    }

private Q_SLOTS:
    void connects_without_a_click()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server (run through xvfb-run)");
        const QString address = QStringLiteral("127.0.1.60");
        sim_process sim;
        const QString error = sim.start({QStringLiteral("--address"), address, QStringLiteral("--camera-type"),
                                         QStringLiteral("1"), QStringLiteral("--resolution"), QStringLiteral("640x360"),
                                         QStringLiteral("--objects"), QString()});
        if (error.contains(QLatin1String("Permission denied")) || error.contains(QLatin1String("right to bind")))
            QSKIP("cannot bind the camera ports 554 and 80: run as root, or give gimbal_sim cap_net_bind_service");
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QTemporaryDir home;
        QVERIFY(home.isValid());
        QDir().mkpath(home.path() + "/Ruv/Ini");
        {
            QSettings ip(home.path() + "/Ruv/Ini/ip.ini", QSettings::IniFormat);
            ip.setValue("TAVRIN_TCP/IP", address);
            ip.setValue("TAVRIN_TCP/PORT", 2000);
            ip.setValue("TAVRIN_RTSP/IP", address);
            ip.setValue("CLOUD_TCP/IP", "127.0.1.61");
            ip.setValue("CLOUD_RTSP/IP", "127.0.1.61");
            ip.setValue("UPLOADSERVER/SERVERIP", "127.0.1.62");
            QSettings config(home.path() + "/Ruv/Ini/config.ini", QSettings::IniFormat);
            config.setValue("CONN_MODE", 1);
            config.setValue("LANGUAGE", "english");
        }

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QStringLiteral(TERVANE_BINARY_DIR "/app"));
        program.setProcessChannelMode(QProcess::MergedChannels);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(TERVANE_PROGRAM), {QStringLiteral("--connect")});
        QVERIFY(program.waitForStarted());
        QByteArray log;
        while (!log.contains("start view") && clock.elapsed() < 10000 && program.state() == QProcess::Running) {
            program.waitForReadyRead(100);
            log += program.readAll();
        }
        const qint64 took = clock.elapsed();
        QVERIFY2(log.contains("connect success!"), log.right(3000).constData());
        QVERIFY2(log.contains("start view"), log.right(3000).constData());
        qInfo("connected and the live face asked for after %lld ms", took);

        // The live face: the setup pages (window colour over two thirds of the screen) give way to
        // the view area.
        QScreen *screen = QGuiApplication::primaryScreen();
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen->grabWindow(0).toImage(), share_near(shot, QColor(0x12, 0x19, 0x22)) < 0.02),
                                 10000);
        const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + "/program_connect.png"));
        QCOMPARE(program.state(), QProcess::Running);
        QTRY_COMPARE(sim.media_paths(), QStringList{QStringLiteral("/cam/realmonitor?channel=1&subtype=2")});

        // The live view paints the simulator's scene, not a black area: the window covers about 60 %
        // of the screen (the rest is the X server's black root window) and the picture most of it.
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen->grabWindow(0).toImage(), share_near(shot, QColor(0, 0, 0)) < 0.45),
                                 15000);
        QVERIFY(shot.save(dir + "/program_connect_scene.png"));

        program.terminate();
        QVERIFY(program.waitForFinished(15000));
    }
};

QTEST_MAIN(test_program_connect)
#include "test_program_connect.moc"
