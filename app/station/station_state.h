#pragma once

#include <QList>
#include <QMutex>
#include <QObject>
#include <QRect>
#include <QString>

#include <atomic>

// Where the direct-mode link goes, as last saved on the direct-mode page.
struct direct_endpoint
{
    QString tcp_ip;
    QString tcp_port;
    QString rtsp_ip;
};

// Where a link stands: not wanted, on its way up (or back up), up.
enum class link_state { off, connecting, up };

// The gimbal's last reported position; `known` is false until the first one has come.
struct station_position
{
    bool known = false;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

// An object the gimbal recognised, as a value: its box in the picture and its label.
struct recognised_object
{
    QRect box;
    QString label;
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

    // The command link to the gimbal and the relay (MQTT) link.
    link_state command_link() const { return command; }
    void set_command_link(link_state value);
    link_state relay_link() const { return relay; }
    void set_relay_link(link_state value);
    // Video of stream 0 (main) and 1 (second stream of a dual camera).
    link_state video_link(int stream) const;
    void set_video_link(int stream, link_state value);
    // The camera records (as it last reported).
    bool recording() const { return is_recording; }
    void set_recording(bool value);
    station_position position() const;
    void set_position(double latitude, double longitude, double altitude);
    QList<recognised_object> objects() const;
    void set_objects(const QList<recognised_object> &value);

Q_SIGNALS:
    void connection_mode_changed(int mode);
    void camera_type_changed(int type);
    void video_connected_changed(bool connected);
    void aim_point_changed(bool on);
    void backup_changed(bool on);
    void command_link_changed(link_state state);
    void relay_link_changed(link_state state);
    void video_link_changed(int stream, link_state state);
    void recording_changed(bool on);
    void position_changed(const station_position &position);
    void objects_changed(const QList<recognised_object> &objects);

private:
    std::atomic<int> mode{0};
    std::atomic<int> type{0};
    std::atomic<bool> video{false};
    std::atomic<bool> aim{false};
    std::atomic<bool> keep_backup{false};
    std::atomic<link_state> command{link_state::off};
    std::atomic<link_state> relay{link_state::off};
    std::atomic<link_state> video_links[2] = {{link_state::off}, {link_state::off}};
    std::atomic<bool> is_recording{false};
    mutable QMutex endpoint_lock; // guards the values below
    direct_endpoint endpoint;
    station_position where;
    QList<recognised_object> seen;
};

Q_DECLARE_METATYPE(link_state)
Q_DECLARE_METATYPE(station_position)
Q_DECLARE_METATYPE(recognised_object)
