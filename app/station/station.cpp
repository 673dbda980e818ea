#include "station.h"

#include "auto_connections.h"
#include "gimbal_control.h"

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
