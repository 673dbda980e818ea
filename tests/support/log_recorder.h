#pragma once

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

// Keeps every log line of the process, from any thread, while it lives (and passes each on to the
// handler that was there before), so a test can wait for and count what the program said. QtTest
// puts in its own handler when the test run starts: a recorder made before that (a member of the test
// object) calls install() again from initTestCase().
class log_recorder
{
public:
    log_recorder() { install(); }

    void install()
    {
        active = this;
        const QtMessageHandler replaced = qInstallMessageHandler(&log_recorder::record);
        if (replaced != &log_recorder::record)
            previous = replaced;
    }
    ~log_recorder()
    {
        qInstallMessageHandler(previous);
        active = nullptr;
    }
    log_recorder(const log_recorder &) = delete;
    log_recorder &operator=(const log_recorder &) = delete;

    QStringList lines() const
    {
        QMutexLocker lock(&mutex);
        return recorded;
    }
    // All lines so far as one text, and forgets them.
    QString take()
    {
        QMutexLocker lock(&mutex);
        const QString all = recorded.join(QLatin1Char('\n'));
        recorded.clear();
        return all;
    }
    void clear()
    {
        QMutexLocker lock(&mutex);
        recorded.clear();
    }
    // Lines that contain `part`.
    int count(const QString &part) const
    {
        QMutexLocker lock(&mutex);
        int n = 0;
        for (const QString &line : recorded)
            n += line.contains(part);
        return n;
    }
    // Index of the last line that starts with `prefix`, or -1.
    int last_starting(const QString &prefix) const
    {
        QMutexLocker lock(&mutex);
        for (int i = int(recorded.size()) - 1; i >= 0; --i) {
            if (recorded.at(i).startsWith(prefix))
                return i;
        }
        return -1;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (log_recorder *self = active) {
            {
                QMutexLocker lock(&self->mutex);
                self->recorded << text;
            }
            if (self->previous)
                self->previous(type, context, text);
        }
    }

    static inline log_recorder *active = nullptr;
    QtMessageHandler previous = nullptr;
    mutable QMutex mutex;
    QStringList recorded;
};
