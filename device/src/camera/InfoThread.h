#pragma once

#include <QByteArray>
#include <QString>
#include <QThread>

// Sender of the FTP client's progress and reply texts. It is never started: the class is a thread
// only so that a listener may live elsewhere and receive the texts queued.
class InfoThread : public QThread
{
    Q_OBJECT

public:
    explicit InfoThread(QObject *parent = nullptr);

    void sendInfo(const QByteArray &text);

Q_SIGNALS:
    void emitInfo(QString info);
};
