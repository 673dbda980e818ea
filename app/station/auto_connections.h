#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class gimbal_connections;
class gimbal_control;

// The connection loop: after "connect", one attempt after another for the current mode until the
// video is up, retrying without limit. Runs in its own thread; progress goes out as status_sig
// (queued to whoever shows it), the worker never touches a widget.
class auto_connections : public QThread
{
    Q_OBJECT

public:
    explicit auto_connections(gimbal_control *controller);
    ~auto_connections() override;

    // Ends the loop and waits for the worker; an attempt in progress finishes first (a blocking RTSP
    // connect or ping within its own time-out), the waits between attempts end at once.
    void stop_loop();

    gimbal_connections *steps = nullptr;
    QString direct_status; // worker thread only
    QString cloud_status;  // worker thread only
    std::atomic<int> auto_connect_on{1};

Q_SIGNALS:
    // Progress text for the page of `mode` (1 direct, 2 cloud), shown in the GUI thread.
    void status_sig(int mode, QString text);

public Q_SLOTS:
    // "connect" pressed: starts the loop, or switches it on or off while it runs; the operator sees
    // auto_connect_on afterwards.
    void connect_slot();

protected:
    void run() override;

private:
    void direct_attempt();
    void cloud_attempt();
    void report(int mode, const QString &line);
    // Sleeps `ms`, or less when the loop is told to stop.
    void pause(int ms);
    bool loop_should_end() const;
    void wake();

    QMutex pause_mutex;
    QWaitCondition pause_wake;
    std::atomic<bool> shutting_down{false};
};
