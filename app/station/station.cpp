/*
 * Owns a gimbal_control and the auto_connections loop that is built on it, and tears every link
 * down on request. The loop receives the controller at construction, so the destructor stops and
 * deletes the loop before the controller it uses.
 */
#include "station.h"

#include "auto_connections.h"
#include "gimbal_connections.h"
#include "gimbal_control.h"
#include "station_state.h"

#include <varnak/codec.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QDebug>

station::station(QObject *parent)
    : QObject(parent)
    , controller(new gimbal_control)
    , loop(new auto_connections(controller))
{
}

station::~station()
{
    loop->stop_loop();
    delete loop;
    delete controller;
}

station_state *station::state() const
{
    return controller->state();
}

void station::disconnect_links()
{
    // The loop is stopped before any link is closed, so it is not running while the links go down.
    loop->stop_loop();
    station_state *links = state();
    // send_connect is emitted only when video was marked connected, and only after that flag is
    // cleared.
    if (links->video_connected()) {
        links->set_video_connected(false);
        Q_EMIT controller->send_connect();
    }
    controller->first_codec->rtsp_disconnect();
    controller->second_codec->rtsp_disconnect();
    controller->gimbal_settings->tcp_link->stopTcpConnected();
    loop->steps->connect_mqtt(false);
    // Both video channels, 0 and 1, as well as the command and relay links, end up marked off.
    links->set_video_link(0, link_state::off);
    links->set_video_link(1, link_state::off);
    links->set_command_link(link_state::off);
    links->set_relay_link(link_state::off);
    qInfo("disconnected: connection loop stopped; video, gimbal link and relay closed");
}
