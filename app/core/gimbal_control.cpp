#include "gimbal_control.h"

#include <oskel/tracking_cv.h>
#include <varnak/B4700_settings.h>
#include <varnak/camera_settings.h>
#include <varnak/codec.h>
#include <varnak/gimbal_settings.h>

#include <QDebug>

gimbal_control::gimbal_control(QObject *parent)
    : QObject(parent)
{
    tracker = new tracking_cv();
    first_codec = new codec(QString());
    second_codec = new codec(QString());
    camera_settings = new class camera_settings(QString(), QString());
    B4700_settings = new class B4700_settings(QString(), QString());
    gimbal_settings = new class gimbal_settings(QString(), QString());
}

gimbal_control::~gimbal_control()
{
    // The window stops the decode threads (view area) before it deletes the controller, so nothing
    // reads the codecs any more.
    delete tracker;
    delete gimbal_settings;
    delete B4700_settings;
    delete camera_settings;
    delete second_codec;
    delete first_codec;
}

void gimbal_control::set_camera_clock(const camera_clock_request &request)
{
    last_clock_request = request;
    qDebug() << "camera clock" << (request.b4700 ? "B4700" : "http") << request.text;
}
