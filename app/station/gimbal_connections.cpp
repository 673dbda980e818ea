/*
 * Carries out the single steps of one connection attempt for the worker loop: reachability ping,
 * relay switching, the camera-type query, and opening or closing RTSP streams on the controller's
 * two codecs. Work on GUI-thread objects goes through queued calls (in_gui_thread or
 * connect_mqtt_sig), which run there in the order they were posted. get_camera_type() waits on the
 * controller's answer counter. connect_video() relies on the stored type: it picks the URLs
 * through video_urls() and decides whether the second stream counts.
 */
#include "gimbal_connections.h"

#include "app_settings.h"
#include "connection_rules.h"
#include "gimbal_control.h"
#include "station_state.h"

#include <varnak/B4700_settings.h>
#include <varnak/camera_settings.h>
#include <varnak/codec.h>
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QDebug>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>

gimbal_connections::gimbal_connections(gimbal_control *controller_)
    : controller(controller_)
{
    // The signal is emitted from the worker while this object lives in the GUI thread, so the
    // automatic connection queues the slot into the GUI thread.
    connect(this, &gimbal_connections::connect_mqtt_sig, this, &gimbal_connections::connect_mqtt_slot);
}

void gimbal_connections::in_gui_thread(std::function<void()> call)
{
    QMetaObject::invokeMethod(controller, std::move(call), Qt::QueuedConnection);
}

void gimbal_connections::connect_mqtt_slot(QString host, QString port, QString id, bool enable)
{
    // The relay login and TLS are re-read at each switch-on, so a changed ip.ini takes effect at the
    // next connect.
    if (enable)
        controller->gimbal_settings->setRelayOptions(read_relay_options());
    controller->gimbal_settings->setMqtt(host, port, id, enable);
}

bool gimbal_connections::check_network()
{
    QString address;
    const int mode = controller->state()->connection_mode();
    if (mode == 1) {
        // The endpoint in effect for this station (the page saves it before the loop starts).
        address = controller->state()->direct().rtsp_ip;
    } else if (mode == 2) {
        address = read_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP")).toString();
    } else {
        qDebug("check_network connect mode error!");
        return false;
    }
    // QtPing runs a child process of its own and touches nothing of the link object.
    return controller->gimbal_settings->tcp_link->QtPing(address);
}

bool gimbal_connections::connect_mqtt(bool on)
{
    const QString ip_file = ip_ini_path();
    const QString uid = read_setting(ip_file, QStringLiteral("/UID")).toString();
    const QString host = read_setting(ip_file, QStringLiteral("/CLOUD_TCP/IP")).toString();
    const QString port = read_setting(ip_file, QStringLiteral("/CLOUD_TCP/PORT")).toString();
    // When the id has changed since the last call, the relay is first switched off, then the new
    // state is sent. This also happens on the first call with a non-empty id, because last_uid
    // starts empty. The result is always true.
    if (uid != last_uid)
        Q_EMIT connect_mqtt_sig(host, port, uid, false);
    Q_EMIT connect_mqtt_sig(host, port, uid, on);
    last_uid = uid;
    return true;
}

int gimbal_connections::get_camera_type()
{
    if (controller->state()->connection_mode() == 1) {
        const QString address = controller->state()->direct().rtsp_ip;
        gimbal_control *c = controller;
        // This is queued before the query signal, so the HTTP objects have the current address by
        // the time the query runs in the GUI thread.
        in_gui_thread([c, address] {
            c->camera_settings->reset_ip(address, QStringLiteral("80"));
            c->B4700_settings->reset_ip(address, QStringLiteral("80"));
        });
    }
    // Only the query writes camera_type. The worker waits for this query's own answer (bounded):
    // a fixed sleep read a slow camera as type 0 and then wrote that over the real answer.
    const unsigned before = controller->camera_type_answers;
    Q_EMIT controller->get_camera_type_sig();
    QElapsedTimer clock;
    clock.start();
    // The counter grows once per finished slot run, whichever request that run answered. It is
    // polled every 10 ms until it changes, camera_query_limit_ms passes (5000 ms by default), or
    // the loop stops.
    while (controller->camera_type_answers == before) {
        if (stopping() || clock.elapsed() >= camera_query_limit_ms) {
            qDebug("camera type query unanswered");
            return 0;
        }
        QThread::msleep(10);
    }
    return controller->state()->camera_type();
}

bool gimbal_connections::connect_video()
{
    bool result = false;
    const int mode = controller->state()->connection_mode();
    gimbal_control *c = controller;
    if (mode == 1) {
        in_gui_thread([c] { c->gimbal_settings->setConType(1); });
        const direct_endpoint direct = controller->state()->direct();
        // connect is true only while no video is up; on a connected station this call closes the
        // streams instead.
        result = tavrin_connect(direct.rtsp_ip, !controller->state()->video_connected());
        if (result) {
            const QString ip = direct.tcp_ip;
            const QString port = direct.tcp_port;
            // The command link moves to the direct endpoint only after the streams have opened.
            in_gui_thread([c, ip, port] { c->gimbal_settings->reset_ip(ip, port, true); });
        }
    } else if (mode == 2) {
        in_gui_thread([c] { c->gimbal_settings->setConType(2); });
        result = cloud_connect(read_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP")).toString(), !controller->state()->video_connected());
        qDebug("connect  could %d!", result);
    } else {
        qDebug("connect mode error!");
        return false;
    }
    if (result) {
        station_state *state = controller->state();
        // up flips the connected state: after an opening call the links go up, after a closing
        // call both go off. Stream 1 counts as up only for a dual camera type.
        const bool up = !state->video_connected();
        state->set_video_link(0, up ? link_state::up : link_state::off);
        state->set_video_link(1, up && is_dual_camera(state->camera_type()) ? link_state::up : link_state::off);
        state->set_video_connected(up);
        Q_EMIT controller->send_connect();
        qDebug("connect success!");
    }
    return result;
}

bool gimbal_connections::tavrin_connect(const QString &address, bool connect)
{
    const int type = controller->state()->camera_type();
    const QStringList urls = video_urls(1, type, address, QString());
    // A camera type with no direct URLs ends here with false.
    if (urls.isEmpty()) {
        qDebug("tavrin_connect camera type error!");
        return false;
    }
    if (!connect) {
        // Closing closes as many streams as the type has URLs: one, or both for a dual camera.
        close_streams(urls.size());
        return true;
    }
    if (urls.size() == 1)
        qDebug("tavrin_connect url %s", qPrintable(url_for_log(urls.first())));
    return open_streams(urls, false);
}

bool gimbal_connections::cloud_connect(const QString &address, bool connect)
{
    const int type = controller->state()->camera_type();
    const QString uid = read_setting(ip_ini_path(), QStringLiteral("/UID")).toString();
    const QStringList urls = video_urls(2, type, address, uid);
    // Cloud URLs exist only for some types; the rest fail here without a log line.
    if (urls.isEmpty())
        return false;
    if (!connect) {
        close_streams(urls.size());
        return true;
    }
    return open_streams(urls, true);
}

bool gimbal_connections::open_streams(const QStringList &urls, bool cloud)
{
    controller->first_codec->reset_url(urls.first());
    if (!controller->first_codec->rtsp_connect())
        return false;
    // The second stream is tried only after the first has opened; a type with one URL is done
    // here.
    if (urls.size() == 1)
        return true;
    controller->second_codec->reset_url(urls.at(1));
    if (cloud)
        qDebug("connect infrared url %s", qPrintable(url_for_log(urls.at(1))));
    if (controller->second_codec->rtsp_connect())
        return true;
    if (cloud)
        qDebug("connect infrared error");
    // Half a dual camera is no connection: the first stream is closed again.
    controller->first_codec->rtsp_disconnect();
    return false;
}

void gimbal_connections::close_streams(int count)
{
    controller->first_codec->rtsp_disconnect();
    // The second codec is touched only for two URLs, matching what open_streams() opened.
    if (count > 1)
        controller->second_codec->rtsp_disconnect();
}
