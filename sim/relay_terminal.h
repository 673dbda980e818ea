#pragma once

#include "gimbal_state.h"
#include "position_track.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>

struct mosquitto;
struct mosquitto_message;

struct relay_terminal_options
{
    QString broker_host;
    quint16 broker_port = 1883;
    QString device_id;
    int camera_type = 1;
    position_track track;
    // Published on "5gtest" as is; empty publishes nothing.
    QString objects_text = QStringLiteral("(100,200,300,400,person)(800,300,1000,500,car)");
    int publish_interval_ms = 1000;
};

// The airborne terminal's side of the cloud relay: takes the station's command frames from
// "mqttAction_<id>" and applies them to the simulated gimbal, and once a second publishes the camera
// type ("mqttCameraSky_<id>"), the two position records ("mqttCanSky_<id>") and the recognised
// objects ("5gtest"). It reconnects to the broker by itself, as a terminal in the air must.
class relay_terminal : public QObject
{
    Q_OBJECT

public:
    relay_terminal(gimbal_state *state, relay_terminal_options options, QObject *parent = nullptr);
    ~relay_terminal() override;

    // Starts connecting in the background; false with a reason when the broker address is unusable.
    bool start(QString *error = nullptr);
    bool is_connected() const { return connected_now.load(); }

    // One round of telemetry, as the timer sends it.
    void publish_telemetry();

Q_SIGNALS:
    // Emitted in this object's thread, after the frame has changed the state.
    void connected();
    void frame_applied(const QByteArray &frame);

private:
    static void on_connect(struct mosquitto *, void *self, int rc);
    static void on_disconnect(struct mosquitto *, void *self, int rc);
    static void on_message(struct mosquitto *, void *self, const struct mosquitto_message *message);
    bool publish(const QString &topic, const QByteArray &payload);

    gimbal_state *state;
    relay_terminal_options options;
    struct mosquitto *mosq = nullptr;
    bool loop_running = false;
    std::atomic<bool> connected_now{false};
    QTimer publish_timer;
    QElapsedTimer flight_clock;
};
