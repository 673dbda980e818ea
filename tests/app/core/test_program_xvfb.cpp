#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Smoke test on a real X server (run under xvfb-run): the program starts, maps its window in the setup
// face and keeps running. The screen is kept as a test artefact.
class test_program_xvfb : public QObject
{
    Q_OBJECT

    // Share of screen pixels close to the window background colour.
    static double window_colour_share(const QImage &shot)
    {
        int hits = 0;
        int total = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) {
                const QColor c = shot.pixelColor(x, y);
                hits += qAbs(c.red() - 0x12) <= 6 && qAbs(c.green() - 0x19) <= 6 && qAbs(c.blue() - 0x22) <= 6;
                ++total;
            }
        return double(hits) / total;
    }

private Q_SLOTS:
    void window_appears_on_the_screen()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs a real X server (run through xvfb-run)");
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);

        QTemporaryDir home;
        QVERIFY(home.isValid());
        // Loopback endpoints first, so nothing the program might start could reach a real device.
        QDir().mkpath(home.path() + "/Ruv/Ini");
        QSettings ip(home.path() + "/Ruv/Ini/ip.ini", QSettings::IniFormat);
        ip.setValue("TAVRIN_TCP/IP", "127.0.0.40");
        ip.setValue("TAVRIN_RTSP/IP", "127.0.0.40");
        ip.setValue("CLOUD_TCP/IP", "127.0.0.41");
        ip.setValue("CLOUD_RTSP/IP", "127.0.0.41");
        ip.setValue("UPLOADSERVER/SERVERIP", "127.0.0.42");
        ip.sync();

        const QImage before = screen->grabWindow(0).toImage();
        QVERIFY(!before.isNull());
        QVERIFY(window_colour_share(before) < 0.05);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(QStringLiteral(TERVANE_BINARY_DIR "/app"));
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(TERVANE_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());

        // The window covers two thirds of the screen in the window colour once it is mapped and painted.
        QImage shot;
        QTRY_VERIFY_WITH_TIMEOUT((shot = screen->grabWindow(0).toImage(), window_colour_share(shot) > 0.25), 20000);
        QTest::qWait(500);
        shot = screen->grabWindow(0).toImage();
        const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(dir);
        QVERIFY(shot.save(dir + "/program_xvfb.png"));
        QCOMPARE(program.state(), QProcess::Running);

        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }
};

QTEST_MAIN(test_program_xvfb)
#include "test_program_xvfb.moc"
