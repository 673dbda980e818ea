#include "gimbal_control.h"

#include <QDebug>

gimbal_control::gimbal_control(QObject *parent)
    : QObject(parent)
{
}

void gimbal_control::set_camera_clock(const camera_clock_request &request)
{
    last_clock_request = request;
    qDebug() << "camera clock" << (request.b4700 ? "B4700" : "http") << request.text;
}
