#pragma once

// One gimbal_sim process for the live-view tests, on a loopback address of the test's own; killed at
// the end of the test, also when it fails.
#include <QElapsedTimer>
#include "../../support/child_process.h"
#include <QString>
#include <QStringList>

#include <signal.h>

class sim_process
{
public:
    ~sim_process() { stop(); }

    // Starts the simulator (B4700 camera type: video at "/live") and waits until its RTSP server listens. Empty on success,
    // else why not.
    QString start(const QString &address, const QStringList &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Its process-lifetime allocations are not what these tests look at.
        environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        process.setProcessEnvironment(environment);
        process.setProgram(QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim"));
        process.setArguments(QStringList{"--address", address, "--rtsp-port", "8554", "--camera-http-port", "0",
                                         "--resolution", "320x240", "--fps", "30", "--camera-type", "3"}
                             + extra);
        process.start();
        if (!process.waitForStarted(5000))
            return QStringLiteral("gimbal_sim did not start: ") + process.errorString();
        QElapsedTimer waited;
        waited.start();
        QByteArray output;
        while (waited.elapsed() < 30000) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            if (output.contains("rtsp ready"))
                return QString();
            if (process.state() != QProcess::Running)
                return QStringLiteral("gimbal_sim exited: ") + QString::fromLocal8Bit(process.readAllStandardError());
        }
        return QStringLiteral("gimbal_sim did not get ready");
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // SIGKILL also ends a stopped process.
        process.kill();
        process.waitForFinished(5000);
    }

private:
    child_process process;
};
