#pragma once

#include <QObject>
#include <QString>

class codec;

// What start_view asks of the camera when the video comes up: its clock set to the PC's local time,
// through the B4700 command set or through the HTTP camera interface, with the text each expects.
struct camera_clock_request
{
    bool b4700 = false;
    QString text;
};

// The gimbal controller as far as the window and the view area need it today: the two decoders the
// decode threads read, the signals the window and the view area listen to, and the camera clock
// request. The device objects, the operator actions and the telemetry join it when the controller
// itself is built; until then the decoders are null and the clock request is only logged.
class gimbal_control : public QObject
{
    Q_OBJECT

public:
    explicit gimbal_control(QObject *parent = nullptr);

    void set_camera_clock(const camera_clock_request &request);

    codec *first_codec = nullptr;
    codec *second_codec = nullptr;
    camera_clock_request last_clock_request;

Q_SIGNALS:
    void send_connect();
    void full_screen_sig();
    void get_camera_type_sig();
};
