#pragma once

#include <QMutex>
#include <QString>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class gimbal_connections;
class gimbal_control;
class tavrin_widget;
class could_connect_widget;
class connection_page;

// The connection loop: after "connect" on a connection page, one attempt after another for the
// current mode until the video is up, retrying without limit. Runs in its own thread; progress
// reaches the page's status line through queued signals, the worker never touches a widget.
class auto_connections : public QThread
{
    Q_OBJECT

public:
    auto_connections(gimbal_control *controller, tavrin_widget *direct_page, could_connect_widget *cloud_page);
    ~auto_connections() override;

    // Ends the loop and waits for the worker; an attempt in progress finishes first (a blocking RTSP
    // connect or ping within its own time-out), the waits between attempts end at once.
    void stop_loop();

    gimbal_connections *steps = nullptr;
    tavrin_widget *direct_page = nullptr;
    could_connect_widget *cloud_page = nullptr;
    QString direct_status; // worker thread only
    QString cloud_status;  // worker thread only
    std::atomic<int> auto_connect_on{1};

Q_SIGNALS:
    // Progress text for the page of `mode` (1 direct, 2 cloud), shown in the GUI thread.
    void status_sig(int mode, QString text);

public Q_SLOTS:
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
    connection_page *page_of_mode() const;

    QMutex pause_mutex;
    QWaitCondition pause_wake;
    std::atomic<bool> shutting_down{false};
};
