#pragma once

#include <QObject>

class auto_connections;
class gimbal_control;
class station_state;

// One gimbal's station: the controller with its gimbal and camera objects and decoders, the link
// state it publishes, and the connection loop that brings the links up. Widgets read the state and
// drive the station; the station never knows a widget. Nothing in it is process-wide, so one program
// may hold a station per gimbal.
class station : public QObject
{
    Q_OBJECT

public:
    explicit station(QObject *parent = nullptr);
    // Ends the connection loop before the controller whose devices it drives.
    ~station() override;

    gimbal_control *control() const { return controller; }
    station_state *state() const;
    auto_connections *connections() const { return loop; }

    // The operator's "disconnect": the connection loop stops (an attempt under way ends first,
    // within its own time-outs), the video stops (send_connect tells the views, which stop reading
    // the streams) and the streams, the command link and the relay close. "connect" starts again.
    void disconnect_links();

private:
    gimbal_control *controller = nullptr;
    auto_connections *loop = nullptr;
};
