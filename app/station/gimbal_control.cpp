#include "gimbal_control.h"

#include "app_settings.h"
#include "b4700_camera.h"
#include "gimbal_camera.h"
#include "http_cgi_camera.h"
#include "connection_rules.h"
#include "gps_exif.h"
#include "station_state.h"

#include <oskel/tracking_cv.h>
#include <varnak/B4700_settings.h>
#include <varnak/camera_settings.h>
#include <varnak/codec.h>
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

gimbal_control::gimbal_control(QObject *parent)
    : QObject(parent)
    , state_(new station_state(this))
{
    tracker = new tracking_cv();
    first_codec = new codec(QString());
    second_codec = new codec(QString());
    camera_settings = new class camera_settings(QString(), QString());
    B4700_settings = new class B4700_settings(QString(), QString());
    gimbal_settings = new class gimbal_settings(QString(), QString());
    capture_state = 0;
    // Steering commands every 50 ms: a coarse timer may stretch an interval by up to 5 %.
    control_timer.setTimerType(Qt::PreciseTimer);

    connect(&control_timer, &QTimer::timeout, this, &gimbal_control::onContrrolTimeOut);
    connect(&video_timer, &QTimer::timeout, this, &gimbal_control::onVideoTimeOut);
    connect(this, &gimbal_control::send_video_state, this, &gimbal_control::recv_video_state);
    connect(this, &gimbal_control::get_camera_type_sig, this, &gimbal_control::get_camera_type_slot);
    connect(gimbal_settings, &gimbal_settings::gpsRec_sig, this, &gimbal_control::updateGPS);
    connect(gimbal_settings, &gimbal_settings::identifyRec_sig, this, &gimbal_control::updateIdentify);
    connect(gimbal_settings, &gimbal_settings::trackRec_sig, this, &gimbal_control::updateTrack);
    publish_links();
    choose_camera();
    connect(state_, &station_state::camera_type_changed, this, &gimbal_control::choose_camera);
    connect(state_, &station_state::connection_mode_changed, this, &gimbal_control::choose_camera);
    gps_latitude = 0.0;
    gps_longitude = 0.0;
    gps_altitude = 0.0;
    show_objects = false;
}

gimbal_control::~gimbal_control()
{
    // A recording started from the station is not left running on the camera.
    if (video_on && state_->connection_mode() != 2)
        toggle_video();
    // The camera's controls reach the device objects deleted below.
    camera_.reset();
    delete tracker;
    // The window has ended the connection worker and the decode threads before it deletes the
    // controller, so nothing uses the codecs and device objects any more.
    delete gimbal_settings;
    delete B4700_settings;
    delete camera_settings;
    delete second_codec;
    delete first_codec;
}

void gimbal_control::set_camera_clock(const camera_clock_request &request)
{
    last_clock_request = request;
    // Photos and recordings are named and searched by the camera's own clock, which starts wrong
    // after every power-up; a failure costs only that, so it is logged and the view goes on.
    const bool ok = request.b4700 ? B4700_settings->set_date(request.text) : camera_settings->set_date(request.text);
    qDebug().noquote() << "camera clock" << (request.b4700 ? "B4700" : "http") << request.text
                       << (ok ? "set" : "not set: the camera did not confirm");
}

void gimbal_control::get_camera_type_slot()
{
    // The identity requests wait in local event loops; a request that arrives meanwhile is answered
    // by the query already running.
    if (camera_query_running)
        return;
    camera_query_running = true;
    const int mode = state_->connection_mode();
    if (mode == 2) {
        state_->set_camera_type(camera_type_single);
    } else if (mode == 1) {
        const QString chip = B4700_settings->get_dev_HI3556_id();
        qDebug() << "get dev HI3556 id" << chip;
        QString id;
        if (!chip.contains(QLatin1String("HI3556"))) {
            id = B4700_settings->get_dev_id();
            qDebug("get dev id %s ", qPrintable(id));
        }
        state_->set_camera_type(camera_type_from_ids(chip, id));
    }
    camera_query_running = false;
    ++camera_type_answers;
}

void gimbal_control::take_photo()
{
    if (capture_state == 1) {
        // The gimbal's capture sequence (continuous or timed shots) stops through the gimbal.
        gimbal_settings->cameraModeSet(5, 0);
        capture_state = 0;
        Q_EMIT send_button_state(QStringLiteral("capture"), false);
        return;
    }
    if (capture_state == 2) {
        camera_->burst(false);
        capture_state = 0;
        Q_EMIT send_button_state(QStringLiteral("capture"), false);
        return;
    }
    switch (capture_mode) {
    case 1:
        camera_->photo();
        capture_state = 0;
        Q_EMIT send_button_state(QStringLiteral("capture"), false);
        break;
    case 2:
        capture_state = camera_->burst(true) ? 2 : 1;
        Q_EMIT send_button_state(QStringLiteral("capture"), true);
        break;
    default:
        gimbal_settings->cameraModeSet(static_cast<signed char>(capture_mode), static_cast<signed char>(capture_param));
        if (capture_mode == 4) {
            capture_state = 1;
            Q_EMIT send_button_state(QStringLiteral("capture"), true);
        } else {
            Q_EMIT send_button_state(QStringLiteral("capture"), false);
        }
        break;
    }
}

QString gimbal_control::capture_to_folder(const QString &folder)
{
    const QString path = camera_settings->shot_and_savefile(folder);
    if (path.trimmed().isEmpty())
        return QString();
    const gps_fix fix{gps_latitude, gps_longitude, gps_altitude};
    const int tagged = tag_photo_in_place(path, has_position ? &fix : nullptr);
    if (tagged == 0)
        qDebug().noquote() << "photo" << path << "kept without a position: none has arrived yet";
    else if (tagged < 0)
        qWarning().noquote() << "photo" << path << "kept without a position: tagging failed with code" << tagged;
    return path;
}

void gimbal_control::toggle_video()
{
    camera_->record(!video_on);
    if (camera_->record_check_ms() == 0) {
        // Nothing to read back: the command is taken as done.
        qDebug() << "video:" << video_on << "camera:" << camera_->kind();
        video_on = !video_on;
        return;
    }
    Q_EMIT send_video_state(true, camera_->record_check_ms());
}

void gimbal_control::recv_video_state(bool start, int ms)
{
    if (start)
        video_timer.start(ms);
    else
        video_timer.stop();
}

void gimbal_control::onVideoTimeOut()
{
    video_on = camera_->recording();
    Q_EMIT send_video_state(false, 0);
    Q_EMIT send_button_state(QStringLiteral("video"), video_on);
}

void gimbal_control::go_down()
{
    gimbal_settings->oneKeyGoDown();
}

void gimbal_control::go_back()
{
    gimbal_settings->oneKeyGoBack();
}

void gimbal_control::follow_head()
{
    gimbal_settings->followPlaneHead();
}

void gimbal_control::one_key_calculate()
{
    gimbal_settings->oneKeyCalculate();
}

void gimbal_control::next_image_effect()
{
    ++effect_index;
    if (effect_index > 2)
        effect_index = 0;
    gimbal_settings->imageEffectSelect(effect_index);
}

void gimbal_control::toggle_track(bool send_one_key, signed char destination)
{
    if (track_mode) {
        if (gimbal_settings->hardware_track) {
            gimbal_settings->stopTrack(destination);
        } else {
            tracker->close_track();
            gimbal_settings->softwareTrack(0, 0, false);
        }
        track_mode = false;
    } else {
        if (send_one_key)
            gimbal_settings->oneKeyTrack(destination);
        track_mode = true;
    }
    Q_EMIT send_button_state(QStringLiteral("track"), track_mode);
}

void gimbal_control::track_by_index(int index)
{
    Q_EMIT signal_track_by_index(index);
}

void gimbal_control::focus_add(bool pressed)
{
    camera_->focus(camera_interface::focus_step::add, pressed);
}

void gimbal_control::focus_sub(bool pressed)
{
    camera_->focus(camera_interface::focus_step::sub, pressed);
}

void gimbal_control::focus_auto()
{
    camera_->focus(camera_interface::focus_step::automatic, true);
}

void gimbal_control::zoom_in(bool pressed, signed char destination)
{
    camera_->zoom(camera_interface::zoom_step::in, pressed, destination);
}

void gimbal_control::zoom_out(bool pressed, signed char destination)
{
    camera_->zoom(camera_interface::zoom_step::out, pressed, destination);
}

// The camera is chosen when it says what it is and when the link changes: the relay reaches only
// the gimbal, and a camera of unknown identity is driven through the gimbal without read-back.
void gimbal_control::choose_camera()
{
    const int type = state_->camera_type();
    std::unique_ptr<camera_interface> chosen;
    if (state_->connection_mode() == 2 || type == camera_type_unknown)
        chosen = std::make_unique<gimbal_camera>(gimbal_settings);
    else if (type == camera_type_b4700)
        chosen = std::make_unique<b4700_camera>(B4700_settings);
    else
        chosen = std::make_unique<http_cgi_camera>(gimbal_settings, camera_settings);
    if (camera_ && std::strcmp(camera_->kind(), chosen->kind()) == 0)
        return;
    qDebug("camera driven as %s", chosen->kind());
    camera_ = std::move(chosen);
}

void gimbal_control::zoom_reset()
{
    gimbal_settings->cameraZoomSet(4, dest_main_channel);
}

void gimbal_control::steer(short x, short y, bool active)
{
    if (active) {
        steer_x = x;
        steer_y = y;
        if (!control_timer.isActive()) {
            control_timer.start(50);
            qDebug(" gimbal control start");
        }
    } else {
        control_timer.stop();
        qDebug(" gimbal control stop");
    }
}

void gimbal_control::onContrrolTimeOut()
{
    gimbal_settings->gimbalControl(steer_x, steer_y);
}

bool gimbal_control::reset_ip()
{
    qDebug("gimbal control reset ip");
    const int mode = state_->connection_mode();
    if (mode == 1) {
        const direct_endpoint direct = state_->direct();
        qDebug() << "direct rtsp ip" << direct.rtsp_ip;
        camera_settings->reset_ip(direct.rtsp_ip, QStringLiteral("80"));
        B4700_settings->reset_ip(direct.rtsp_ip, QStringLiteral("80"));
        gimbal_settings->reset_ip(direct.tcp_ip, direct.tcp_port, false);
        note_command_link();
        return true;
    }
    if (mode == 2) {
        const QString host = read_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP")).toString();
        const QString port = read_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/PORT")).toString();
        camera_settings->reset_ip(host, QStringLiteral("80"));
        B4700_settings->reset_ip(host, QStringLiteral("80"));
        gimbal_settings->reset_ip(host, port, false);
        note_command_link();
        return true;
    }
    return false;
}

// The links' states, the recording state and the telemetry go out through the station's state, for
// every view and status display alike.
void gimbal_control::publish_links()
{
    connect(gimbal_settings->tcp_link, &tcp::link_changed, this, [this](bool up) {
        if (state_->command_link() != link_state::off || up)
            state_->set_command_link(up ? link_state::up : link_state::connecting);
    });
    connect(gimbal_settings, &gimbal_settings::relay_state_changed, this, [this](int relay) {
        state_->set_relay_link(relay == 2 ? link_state::up : relay == 1 ? link_state::connecting : link_state::off);
    });
    connect(this, &gimbal_control::send_button_state, this, [this](const QString &button, bool on) {
        if (button == QLatin1String("video"))
            state_->set_recording(on);
    });
    // A stream that was up and went is on its way back while the connection loop runs.
    connect(state_, &station_state::video_connected_changed, this, [this](bool connected) {
        if (connected)
            return;
        for (int stream : {0, 1}) {
            if (state_->video_link(stream) == link_state::up)
                state_->set_video_link(stream, link_state::connecting);
        }
    });
}

// The command link is wanted from the first address on; up or on its way.
void gimbal_control::note_command_link()
{
    // After a disconnect the link no longer tries by itself.
    if (state_->command_link() == link_state::off)
        gimbal_settings->tcp_link->startTcpConnected();
    state_->set_command_link(gimbal_settings->tcp_link->getIsConnected() ? link_state::up : link_state::connecting);
}

void gimbal_control::updateGPS(double latitude, double longitude, double altitude)
{
    gps_latitude = latitude;
    gps_longitude = longitude;
    gps_altitude = altitude;
    has_position = true;
    state_->set_position(latitude, longitude, altitude);
    Q_EMIT position_changed(latitude, longitude, altitude);
}

void gimbal_control::updateIdentify(QList<IdentifyObject *> objlist)
{
    if (!objlist.isEmpty()) {
        QList<recognised_object> values;
        for (const IdentifyObject *object : objlist) {
            values.append({QRect(QPoint(object->left, object->top), QPoint(object->right, object->bottom)),
                           object->label});
        }
        state_->set_objects(values);
    }
    // An empty report keeps the last objects on the screen; the pointers are not ours to free. The
    // station frees a list once a newer one has come and nobody holds a copy, so with the objects
    // switched off the old copy is let go: it is not drawn, and it could point at freed objects by
    // the time the objects are switched on again.
    if (show_objects && !objlist.isEmpty())
        objects = objlist;
    else if (!show_objects)
        objects.clear();
}

void gimbal_control::updateTrack(QRect rect)
{
    track_rect = rect;
}
