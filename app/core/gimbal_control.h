#pragma once

#include <QObject>
#include <QString>

class B4700_settings;
class camera_settings;
class codec;
class gimbal_settings;
class tracking_cv;

// What start_view asks of the camera when the video comes up: its clock set to the PC's local time,
// through the B4700 command set or through the HTTP camera interface, with the text each expects.
struct camera_clock_request
{
    bool b4700 = false;
    QString text;
};

// The gimbal controller as far as the window and the view area need it today: the device objects
// (created in their documented order), the signals the window and the view area listen to, and the
// camera clock request. The operator actions and the telemetry join it when the controller itself is
// built.
class gimbal_control : public QObject
{
    Q_OBJECT

public:
    explicit gimbal_control(QObject *parent = nullptr);
    ~gimbal_control() override;

    void set_camera_clock(const camera_clock_request &request);

    // Device objects. They carry their class names, so the types are spelled with "class" here.
    class tracking_cv *tracker = nullptr;
    codec *first_codec = nullptr;
    codec *second_codec = nullptr;
    class camera_settings *camera_settings = nullptr;
    class B4700_settings *B4700_settings = nullptr;
    class gimbal_settings *gimbal_settings = nullptr;
    camera_clock_request last_clock_request;

Q_SIGNALS:
    void send_connect();
    void full_screen_sig();
    void get_camera_type_sig();
};
