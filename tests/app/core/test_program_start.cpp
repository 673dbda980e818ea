#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// The real program, started offscreen in an empty configuration folder, writes its defaults and
// keeps running until it is closed.
class test_program_start : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void starts_and_writes_defaults()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(TERVANE_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());

        const QString ip_file = home.path() + "/Ruv/Ini/ip.ini";
        QTRY_VERIFY_WITH_TIMEOUT(QSettings(ip_file, QSettings::IniFormat).contains("UPLOADSERVER/SERVERSAVEPATH"), 15000);
        QCOMPARE(QSettings(ip_file, QSettings::IniFormat).value("TAVRIN_TCP/PORT").toString(), QStringLiteral("2000"));
        QCOMPARE(QSettings(home.path() + "/Ruv/Ini/config.ini", QSettings::IniFormat).value("LANGUAGE").toString(),
                 QStringLiteral("chinese"));

        QTest::qWait(500);
        QCOMPARE(program.state(), QProcess::Running); // the event loop is up, nothing crashed
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(test_program_start)
#include "test_program_start.moc"
