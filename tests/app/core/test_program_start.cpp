/*
 * Launches the built program as a child process with XDG_CONFIG_HOME pointed at a fresh temporary
 * folder and the offscreen Qt platform, then polls the files it writes there. The first test waits
 * for the default ini settings to appear and compares two stored values. The second test also
 * points XDG_STATE_HOME into the folder and seeds fifteen older dated log files before checking
 * the log line stamp and the pruning of old files. Each test ends by terminating the process and
 * waiting for it, so no instance outlives its temporary folder.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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
        // An empty config root means the program finds no settings and must write its defaults
        // here; offscreen lets it create windows without a display.
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");

        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(TERVANE_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());

        const QString ip_file = home.path() + "/Ruv/Ini/ip.ini";
        // The program writes the file while the test runs, so the key is polled for up to 15 s,
        // and the other values are read only after it shows up.
        QTRY_VERIFY_WITH_TIMEOUT(QSettings(ip_file, QSettings::IniFormat).contains("UPLOADSERVER/SERVERSAVEPATH"), 15000);
        QCOMPARE(QSettings(ip_file, QSettings::IniFormat).value("TAVRIN_TCP/PORT").toString(), QStringLiteral("2000"));
        QCOMPARE(QSettings(home.path() + "/Ruv/Ini/config.ini", QSettings::IniFormat).value("LANGUAGE").toString(),
                 QStringLiteral("chinese"));

        // The half-second pause lets a crash shortly after start show up in the state check below.
        QTest::qWait(500);
        QCOMPARE(program.state(), QProcess::Running); // the event loop is up, nothing crashed
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }

    // The log also goes to a file of the day in the state folder, each line with its time; of the day
    // files the newest 14 are kept.
    void log_file_of_the_day()
    {
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QString folder = home.path() + "/state/tervane";
        QVERIFY(QDir().mkpath(folder));
        const QDate today = QDate::currentDate();
        // Fifteen files dated 1 to 15 days back; with today's file there are sixteen, so keeping
        // 14 means the files 14 and 15 days old must be deleted.
        for (int i = 1; i <= 15; ++i) {
            QFile old(folder + QStringLiteral("/tervane-%1.log").arg(today.addDays(-i).toString(Qt::ISODate)));
            QVERIFY(old.open(QIODevice::WriteOnly));
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", home.path());
        env.insert("XDG_STATE_HOME", home.path() + "/state");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess program;
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(home.path());
        program.start(QStringLiteral(TERVANE_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted());

        const QString path = folder + QStringLiteral("/tervane-%1.log").arg(today.toString(Qt::ISODate));
        auto text = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        };
        QTRY_VERIFY_WITH_TIMEOUT(text().contains(QStringLiteral("started; log files in ") + folder), 15000);
        // MultilineOption makes ^ match at every line start, so any one line with an ISO timestamp
        // including milliseconds, the level and the program name satisfies the check.
        const QRegularExpression stamped(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3} info tervane "),
                                         QRegularExpression::MultilineOption);
        QVERIFY2(stamped.match(text()).hasMatch(), qPrintable(text().left(400)));
        // ISO dates sort lexically in date order, so QDir::Name puts the oldest kept file first
        // and today's last.
        const QStringList kept = QDir(folder).entryList({QStringLiteral("tervane-*.log")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), 14);
        QCOMPARE(kept.last(), QFileInfo(path).fileName());
        QCOMPARE(kept.first(), QStringLiteral("tervane-%1.log").arg(today.addDays(-13).toString(Qt::ISODate)));
        program.terminate();
        QVERIFY(program.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(test_program_start)
#include "test_program_start.moc"
