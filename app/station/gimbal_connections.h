#pragma once

#include <QObject>
#include <QString>

#include <functional>

class gimbal_control;

// The steps of one connection attempt: reachability, relay set-up, camera-type query and the RTSP
// connect with the URLs for the camera type. Lives in the GUI thread, but every step except the
// relay slot runs in the connection worker: whatever touches an object of the GUI thread (the relay,
// the camera-type query, the command link's address) is handed over as a queued call, never a
// blocking one, so a window that waits for the worker at shutdown cannot deadlock with it.
class gimbal_connections : public QObject
{
    Q_OBJECT

public:
    explicit gimbal_connections(gimbal_control *controller);

    bool check_network();
    bool connect_mqtt(bool on);
    // Camera type found by the query, 0 when it did not finish in time or the loop is stopping.
    int get_camera_type();
    bool connect_video();
    bool tavrin_connect(const QString &address, bool connect);
    bool cloud_connect(const QString &address, bool connect);

    // Sleeps up to `ms`, less when the loop is told to stop. Set by the connection loop.
    std::function<void(int ms)> pause = [](int) {};
    // True once the loop is told to stop; waits end early then.
    std::function<bool()> stopping = [] { return false; };

    gimbal_control *controller = nullptr;
    QString last_uid;
    // Longest wait for the camera-type query: two identity requests of up to 900 ms each, on a
    // loaded machine.
    int camera_query_limit_ms = 5000;

Q_SIGNALS:
    void connect_mqtt_sig(QString host, QString port, QString id, bool enable);

public Q_SLOTS:
    void connect_mqtt_slot(QString host, QString port, QString id, bool enable);

private:
    bool open_streams(const QStringList &urls, bool cloud);
    void close_streams(int count);
    // Runs `call` later in the GUI thread (a queued call; dropped if the controller is gone by then).
    void in_gui_thread(std::function<void()> call);
};
