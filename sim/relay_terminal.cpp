/*
 * Simulates the airborne terminal over an MQTT broker with libmosquitto. It publishes the camera
 * type and the position on a Qt timer, and applies the gimbal command frames it receives to the
 * shared gimbal state. start connects asynchronously and starts libmosquitto's network thread. The
 * callbacks on that thread set an atomic connected flag and post signals back to the object's
 * thread through queued invocations. publish_telemetry sends only while that flag is set.
 */
#include "relay_terminal.h"

#include "gimbal_motion.h"
#include "gimbal_wire.h"

#include <QDebug>

#include <mosquitto.h>

relay_terminal::relay_terminal(gimbal_state *shared, relay_terminal_options opts, QObject *parent)
    : QObject(parent)
    , state(shared)
    , options(std::move(opts))
{
    mosquitto_lib_init();
    // Passing this as user data lets the static callbacks recover the object; if creation fails,
    // mosq stays null and start reports the error.
    mosq = mosquitto_new(nullptr, true, this);
    if (mosq) {
        mosquitto_username_pw_set(mosq, "admin", "vemtrolik");
        mosquitto_connect_callback_set(mosq, &relay_terminal::on_connect);
        mosquitto_disconnect_callback_set(mosq, &relay_terminal::on_disconnect);
        mosquitto_message_callback_set(mosq, &relay_terminal::on_message);
        // Without exponential backoff the reconnect waits grow 1, 2, 3 and 4 s, then stay at 5 s.
        mosquitto_reconnect_delay_set(mosq, 1, 5, false);
    }
    connect(&publish_timer, &QTimer::timeout, this, &relay_terminal::publish_telemetry);
}

relay_terminal::~relay_terminal()
{
    // The timer stops first so nothing publishes, and the network thread is joined before destroy,
    // so no callback touches a freed object.
    publish_timer.stop();
    if (mosq) {
        if (loop_running) {
            mosquitto_disconnect(mosq);
            mosquitto_loop_stop(mosq, true);
        }
        mosquitto_destroy(mosq);
    }
}

bool relay_terminal::start(QString *error)
{
    if (!mosq || options.broker_host.isEmpty() || options.broker_port == 0) {
        if (error)
            *error = QStringLiteral("relay: no broker address");
        return false;
    }
    // The keepalive is 10 seconds.
    const int rc =
        mosquitto_connect_async(mosq, options.broker_host.toUtf8().constData(), options.broker_port, 10);
    // A broker that is not up yet is fine: the loop keeps trying.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_ERRNO) {
        if (error)
            *error = QStringLiteral("relay: %1").arg(QString::fromUtf8(mosquitto_strerror(rc)));
        return false;
    }
    loop_running = mosquitto_loop_start(mosq) == MOSQ_ERR_SUCCESS;
    if (!loop_running) {
        if (error)
            *error = QStringLiteral("relay: cannot start the network thread");
        return false;
    }
    // The flight starts at the first waypoint at the moment start succeeds.
    flight_clock.start();
    publish_timer.start(options.publish_interval_ms);
    return true;
}

bool relay_terminal::publish(const QString &topic, const QByteArray &payload)
{
    // QoS 0 and not retained; the result is false, for example, while the client is disconnected,
    // and publish_telemetry ignores it.
    return mosquitto_publish(mosq, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 0,
                             false)
           == MOSQ_ERR_SUCCESS;
}

void relay_terminal::publish_telemetry()
{
    // Ticks are skipped while disconnected, but flight_clock keeps running, so after a reconnect
    // the position jumps ahead.
    if (!connected_now.load())
        return;
    const QString id = options.device_id;
    // The camera type goes out as a single byte, and the two position records share one topic.
    publish(QStringLiteral("mqttCameraSky_") + id, QByteArray(1, static_cast<char>(options.camera_type)));
    const geo_point here = options.track.at(flight_clock.elapsed() / 1000.0);
    publish(QStringLiteral("mqttCanSky_") + id, position_record_lat_lon(here));
    publish(QStringLiteral("mqttCanSky_") + id, position_record_altitude(here));
    if (!options.objects_text.isEmpty())
        publish(QStringLiteral("5gtest"), options.objects_text.toUtf8());
}

// The callbacks run on libmosquitto's network thread; the shared state takes its own lock.
void relay_terminal::on_connect(struct mosquitto *m, void *self, int rc)
{
    // Subscribing again on each connect is needed because the session is clean, so the broker
    // forgets subscriptions whenever the client reconnects.
    auto *terminal = static_cast<relay_terminal *>(self);
    if (rc != 0) {
        qWarning("relay: broker refused the connection (%d)", rc);
        return;
    }
    mosquitto_subscribe(m, nullptr, (QStringLiteral("mqttAction_") + terminal->options.device_id).toUtf8().constData(),
                        0);
    terminal->connected_now.store(true);
    // connected is emitted on the object's own thread through a queued call, not on the network
    // thread.
    QMetaObject::invokeMethod(terminal, [terminal] { Q_EMIT terminal->connected(); }, Qt::QueuedConnection);
}

void relay_terminal::on_disconnect(struct mosquitto *, void *self, int)
{
    static_cast<relay_terminal *>(self)->connected_now.store(false);
}

void relay_terminal::on_message(struct mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *terminal = static_cast<relay_terminal *>(self);
    // The payload is copied because libmosquitto owns the message only for the duration of the
    // callback.
    const QByteArray frame(static_cast<const char *>(message->payload), message->payloadlen);
    // A frame that fails validation is only counted and never applied.
    if (!wire_frame_is_valid(frame)) {
        terminal->state->update([](gimbal_snapshot &s) { ++s.bad_crc_frames; });
        return;
    }
    // The time is taken once and passed into the update, so the frame is applied with the moment
    // it arrived; frame_applied gets its own copy of the bytes.
    const qint64 now = sim_clock_ms();
    terminal->state->update([&frame, now](gimbal_snapshot &s) { apply_gimbal_frame(s, frame, now); });
    QMetaObject::invokeMethod(
        terminal, [terminal, frame] { Q_EMIT terminal->frame_applied(frame); }, Qt::QueuedConnection);
}
