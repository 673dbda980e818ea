#pragma once

#include <varnak/identify_object.h>

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <atomic>
#include <memory>

class B4700_settings;
class camera_interface;
class camera_settings;
class codec;
class gimbal_settings;
class station_state;
class tracking_cv;

// What start_view asks of the camera when the video comes up: its clock set to the PC's local time,
// through the B4700 command set or through the HTTP camera interface, with the text each expects.
struct camera_clock_request
{
    bool b4700 = false;
    QString text;
};

// The one object between the operator's controls and the devices. It owns the gimbal command object,
// the two stream decoders, the two camera-control objects and the PC tracker; each operator action is
// one call here that picks the device call by camera type and connection mode. It also detects the
// camera type, turns steering into a 50 ms command stream, reads the recording state back and keeps
// the telemetry the gimbal reports. Lives in the GUI thread; the connection worker and the decode
// threads use the codecs directly.
class gimbal_control : public QObject
{
    Q_OBJECT

public:
    explicit gimbal_control(QObject *parent = nullptr);
    ~gimbal_control() override;

    void take_photo();
    // Snapshot of the HTTP camera saved into `folder` and tagged with the last GPS position (none
    // before the first position has arrived); the saved file's path, or an empty text when no
    // picture came. A photo that cannot be tagged is kept as it came.
    QString capture_to_folder(const QString &folder);
    void toggle_video();
    void go_down();
    void go_back();
    void follow_head();
    void one_key_calculate();
    void next_image_effect();
    void toggle_track(bool send_one_key, signed char destination);
    void track_by_index(int index);
    void focus_add(bool pressed);
    void focus_sub(bool pressed);
    void focus_auto();
    void zoom_in(bool pressed, signed char destination);
    void zoom_out(bool pressed, signed char destination);
    void zoom_reset();
    void steer(short x, short y, bool active);
    // Points the command link and the camera-control objects at the endpoints of the current mode.
    bool reset_ip();

    void set_camera_clock(const camera_clock_request &request);

    // The link state and choices of this gimbal; owned here, so a controller is never without one.
    station_state *state() const { return state_; }
    // The camera's controls, as the camera identified itself.
    camera_interface *camera() const { return camera_.get(); }

    // Device objects. They carry their class names, so the types are spelled with "class" here.
    class tracking_cv *tracker = nullptr;
    codec *first_codec = nullptr;
    codec *second_codec = nullptr;
    class camera_settings *camera_settings = nullptr;
    class B4700_settings *B4700_settings = nullptr;
    class gimbal_settings *gimbal_settings = nullptr;
    camera_clock_request last_clock_request;

    short steer_x = 0;
    short steer_y = 0;
    bool video_on = false;
    bool track_mode = false;
    bool show_objects = false;
    int capture_state = 0; // 0 idle, 1 gimbal capture sequence, 2 B4700 recording by the capture button
    QTimer video_timer;
    QTimer control_timer;
    int effect_index = 0;
    int capture_mode = 1; // 1 single, 2 continuous, 3 delayed, 4 timed shot
    int capture_param = 2;
    int delay_seconds = 2;
    int timer_seconds = 2;
    // Last recognised objects. The pointers belong to the telemetry side; the controller only keeps them.
    QList<IdentifyObject *> objects;
    QRect track_rect;
    double gps_latitude = 0.0;
    double gps_longitude = 0.0;
    double gps_altitude = 0.0;
    // False until the first position has arrived: the three values above mean nothing before that.
    bool has_position = false;

    // Finished camera-type queries: the connection worker waits for this to move instead of guessing
    // how long two identity requests take.
    std::atomic<unsigned> camera_type_answers{0};

Q_SIGNALS:
    void send_button_state(QString btn, bool state);
    void send_connect();
    void send_video_state(bool start, int ms);
    void get_camera_type_sig();
    void full_screen_sig();
    // Leave full screen if the window is in it (a key that only ever leaves it).
    void leave_full_screen_sig();
    void signal_track_by_index(int index);
    void position_changed(double latitude, double longitude, double altitude);

public Q_SLOTS:
    void onVideoTimeOut();
    void onContrrolTimeOut();
    void recv_video_state(bool start, int ms);
    void get_camera_type_slot();
    void updateGPS(double latitude, double longitude, double altitude);
    void updateIdentify(QList<IdentifyObject *> objlist);
    void updateTrack(QRect rect);

private:
    void publish_links();
    void choose_camera();
    void note_command_link();

    station_state *state_ = nullptr;
    std::unique_ptr<camera_interface> camera_;
    bool camera_query_running = false;
};
