#pragma once

#include <QFile>
#include <QObject>
#include <QTimer>

#include <unistd.h>

// Resident memory of this process (/proc/self/statm), sampled on a timer so that the highest figure
// reached while a blocking call spins its event loop is seen, not only the one after it.
class resident_memory : public QObject
{
public:
    static qint64 now_bytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() * ::sysconf(_SC_PAGESIZE) : -1;
    }

    explicit resident_memory(int interval_ms = 20)
    {
        peak_seen = now_bytes();
        connect(&timer, &QTimer::timeout, this, [this] { peak_seen = qMax(peak_seen, now_bytes()); });
        timer.start(interval_ms);
    }

    qint64 peak() { return qMax(peak_seen, now_bytes()); }

private:
    QTimer timer;
    qint64 peak_seen = 0;
};
