#pragma once
// What the decoder tests share: the simulator as a child process, the captured log, and small
// readers of what the decoder produced.
#include <varnak/codec.h>

#include "frame_stamp.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QMutex>
#include <QProcess>
#include <QStringList>

#include <algorithm>
#include <signal.h>

namespace {

const QString sim_program = QStringLiteral(TERVANE_BINARY_DIR "/sim/gimbal_sim");

// In the sanitizer build the simulator's exit would report GStreamer's and Qt's process-lifetime
// allocations and turn its exit code into a failure; its leaks are not what these tests look at.
QProcessEnvironment sim_environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

// Every debug line the library writes during a test. The receive path's streaming thread logs too,
// hence the lock.
QStringList log_lines;
QMutex log_mutex;
QtMessageHandler previous_handler = nullptr;

void capture_log(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&log_mutex);
        log_lines << message;
    }
    if (previous_handler)
        previous_handler(type, context, message);
}

int count_lines(const QString &text)
{
    QMutexLocker lock(&log_mutex);
    return int(std::count_if(log_lines.begin(), log_lines.end(), [&](const QString &l) { return l.contains(text); }));
}

// One gimbal_sim process serving video; killed at the end of the test, also when it fails.
class video_sim
{
public:
    ~video_sim() { stop(); }

    // Starts the simulator and waits for its RTSP server to listen. Empty on success, else why not.
    QString start(const QStringList &arguments)
    {
        process.setProgram(sim_program);
        process.setProcessEnvironment(sim_environment());
        process.setArguments(arguments);
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start();
        if (!process.waitForStarted(5000))
            return QStringLiteral("gimbal_sim did not start: ") + process.errorString();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000) {
            process.waitForReadyRead(100);
            output += process.readAllStandardOutput();
            if (output.contains("rtsp ready"))
                return QString();
            if (process.state() != QProcess::Running)
                return QStringLiteral("gimbal_sim exited: ") + QString::fromLocal8Bit(process.readAllStandardError());
        }
        return QStringLiteral("gimbal_sim did not get ready");
    }

    QByteArray console()
    {
        output += process.readAllStandardOutput();
        return output;
    }

    void signal(int number) { ::kill(pid_t(process.processId()), number); }

    // A line on the simulator's console (e.g. "rtsp stop"); true once it answered `answer`.
    bool command(const QByteArray &line, const QByteArray &answer)
    {
        const int from = console().size();
        process.write(line + '\n');
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            if (console().indexOf(answer, from) >= 0)
                return true;
            process.waitForReadyRead(50);
        }
        return false;
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        // SIGKILL also ends a stopped process, without letting it send anything more first.
        process.kill();
        process.waitForFinished(5000);
    }

private:
    QProcess process;
    QByteArray output;
};

// Decodes until a picture comes out (the first packets may precede the first key frame).
bool decode_picture(codec &c, int attempts = 300)
{
    for (int i = 0; i < attempts; ++i) {
        if (c.decodeVideo())
            return true;
    }
    return false;
}

quint32 stamp_of(const QImage &picture)
{
    quint32 n = 0;
    return frame_stamp::read(picture, &n) ? n : quint32(-1);
}

// Keeps every write separately, to see what exactly the decoder hands to a recording.
class chunk_recorder : public QIODevice
{
public:
    QList<QByteArray> chunks;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        chunks << QByteArray(data, int(size));
        return size;
    }
};

const QStringList small_live = {QStringLiteral("--resolution"), QStringLiteral("320x240"), QStringLiteral("--fps"),
                                QStringLiteral("30"), QStringLiteral("--rtsp-port"), QStringLiteral("8554")};

} // namespace
