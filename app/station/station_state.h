#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// Where the direct-mode link goes, as last saved on the direct-mode page.
struct direct_endpoint
{
    QString tcp_ip;
    QString tcp_port;
    QString rtsp_ip;
};

// What one gimbal's station knows about its links and the operator's choices for it, published as
// properties with change signals. The connection worker and the decode threads read and write it as
// well as the GUI thread, so every value is an atomic or guarded by a lock, and a change signal
// reaches an object of another thread as a queued call. One object per gimbal: nothing here is
// process-wide, so two stations live side by side in one program.
class station_state : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int connection_mode READ connection_mode WRITE set_connection_mode NOTIFY connection_mode_changed)
    Q_PROPERTY(int camera_type READ camera_type WRITE set_camera_type NOTIFY camera_type_changed)
    Q_PROPERTY(bool video_connected READ video_connected WRITE set_video_connected NOTIFY video_connected_changed)
    Q_PROPERTY(bool aim_point READ aim_point WRITE set_aim_point NOTIFY aim_point_changed)
    Q_PROPERTY(bool backup READ backup WRITE set_backup NOTIFY backup_changed)

public:
    explicit station_state(QObject *parent = nullptr);

    // 1 direct data link, 2 cloud relay, 0 until a connection page is shown.
    int connection_mode() const { return mode; }
    void set_connection_mode(int value);
    // Camera type code 0..7, as the camera identified itself.
    int camera_type() const { return type; }
    void set_camera_type(int value);
    // The RTSP video link is up.
    bool video_connected() const { return video; }
    void set_video_connected(bool value);
    // Gimbal menu choices: draw the aim point; keep a local backup of the video while recording.
    bool aim_point() const { return aim; }
    void set_aim_point(bool value);
    bool backup() const { return keep_backup; }
    void set_backup(bool value);

    direct_endpoint direct() const;
    void set_direct(const direct_endpoint &value);

Q_SIGNALS:
    void connection_mode_changed(int mode);
    void camera_type_changed(int type);
    void video_connected_changed(bool connected);
    void aim_point_changed(bool on);
    void backup_changed(bool on);

private:
    std::atomic<int> mode{0};
    std::atomic<int> type{0};
    std::atomic<bool> video{false};
    std::atomic<bool> aim{false};
    std::atomic<bool> keep_backup{false};
    mutable QMutex endpoint_lock;
    direct_endpoint endpoint;
};
