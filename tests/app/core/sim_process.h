#pragma once

#include <QElapsedTimer>
#include "../../support/child_process.h"
#include <QStringList>

// One gimbal_sim program (gimbal port, RTSP, camera HTTP, relay side) on a loopback address of the
// test, killed at the end of the test, also when it fails. Its console tells what reached it.
class sim_process
{
public:
    ~sim_process() { stop(); }

    // Starts the simulator and waits until its RTSP server and camera pages are up. Empty on
    // success, else why not.
    QString start(const QStringList &arguments)
    {
        stop();
        output.clear();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Its exit would report GStreamer's process-lifetime allocations in the sanitizer build.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"));
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start();
        if (!process.waitForStarted(5000))
            return QStringLiteral("gimbal_sim did not start: ") + process.errorString();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000) {
            process.waitForReadyRead(100);
            output += process.readAll();
            if (output.contains("rtsp: camera type") || (output.contains("rtsp ready") && output.contains("camera http ")))
                return QString();
            if (process.state() != QProcess::Running)
                return QStringLiteral("gimbal_sim exited: ") + QString::fromLocal8Bit(output);
        }
        return QStringLiteral("gimbal_sim did not get ready: ") + QString::fromLocal8Bit(output);
    }

    QStringList lines()
    {
        output += process.readAll();
        return QString::fromLocal8Bit(output).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // RTSP paths clients asked for, in order.
    QStringList media_paths()
    {
        QStringList paths;
        for (const QString &line : lines()) {
            if (line.startsWith(QLatin1String("rtsp media ")))
                paths << line.mid(11);
        }
        return paths;
    }

    int count(const QString &prefix)
    {
        int n = 0;
        for (const QString &line : lines())
            n += line.startsWith(prefix);
        return n;
    }

    // One line of the shared gimbal state ("key=value" pairs).
    QString state()
    {
        const int before = count(QStringLiteral("state "));
        process.write("state\n");
        QElapsedTimer waited;
        waited.start();
        while (count(QStringLiteral("state ")) == before && waited.elapsed() < 5000)
            process.waitForReadyRead(50);
        const QStringList all = lines();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->startsWith(QLatin1String("state ")))
                return *it;
        }
        return QString();
    }

    // One console command (e.g. "second stream stop"); its answer shows up in lines().
    void send(const QByteArray &line) { process.write(line + '\n'); }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.kill();
        process.waitForFinished(5000);
    }

private:
    child_process process;
    QByteArray output;
};
