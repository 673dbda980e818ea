/*
 * Runs the connection loop in a QThread worker. Each round clears overlong status text, waits
 * while video is up, and otherwise makes one direct or cloud attempt through the
 * gimbal_connections steps, then pauses. auto_connect_on and shutting_down together decide
 * loop_should_end(), and the steps read the same test through their stopping callback. Every pause
 * sleeps on a wait condition that wake() cuts short, so connect_slot(), stop_loop() and the
 * destructor end a wait at once.
 */
#include "auto_connections.h"

#include "app_settings.h"
#include "connection_rules.h"
#include "gimbal_connections.h"
#include "gimbal_control.h"
#include "station_state.h"

#include <varnak/device_codes.h>

#include <QDebug>
#include <QDeadlineTimer>

auto_connections::auto_connections(gimbal_control *controller)
{
    steps = new gimbal_connections(controller);
    // steps gets this loop's interruptible pause and its stop test, so its own waits end early
    // too.
    steps->pause = [this](int ms) { pause(ms); };
    steps->stopping = [this] { return loop_should_end(); };
    // "connect" pressed again while the worker was already on its way out: the loop was asked to
    // run, so it runs again.
    connect(this, &QThread::finished, this, [this] {
        // shutting_down keeps stop_loop() and the destructor from starting the worker again.
        if (auto_connect_on != 0 && !shutting_down)
            start();
    });
}

auto_connections::~auto_connections()
{
    stop_loop();
    delete steps;
}

void auto_connections::stop_loop()
{
    // Both flags are set before the wake, so a pause that wakes sees loop_should_end() true and
    // returns. wait() then blocks until run() has returned.
    shutting_down = true;
    auto_connect_on = 0;
    wake();
    wait();
}

void auto_connections::connect_slot()
{
    if (isRunning()) {
        // While running, each press flips the flag. Off makes the loop end after its current step.
        // On again keeps it running or, if it has already ended, lets the finished handler start
        // it anew.
        auto_connect_on = auto_connect_on != 0 ? 0 : 1;
        qDebug("quitquitquitquitquit");
        wake();
    } else {
        shutting_down = false;
        auto_connect_on = 1;
        start(QThread::InheritPriority);
    }
}

bool auto_connections::loop_should_end() const
{
    return auto_connect_on == 0 || shutting_down;
}

void auto_connections::wake()
{
    // Taking the mutex means the wake cannot fall between pause()'s flag check and its wait, so no
    // stop is lost.
    QMutexLocker lock(&pause_mutex);
    pause_wake.wakeAll();
}

void auto_connections::pause(int ms)
{
    QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    QMutexLocker lock(&pause_mutex);
    // The loop covers early wake-ups: it goes on waiting until the deadline passes or the loop is
    // told to end.
    while (!loop_should_end() && !deadline.hasExpired())
        pause_wake.wait(&pause_mutex, deadline);
}

void auto_connections::report(int mode, const QString &line)
{
    // Mode 1 appends to direct_status and any other mode to cloud_status; the whole accumulated
    // text is emitted, not just the new line.
    QString &status = mode == 1 ? direct_status : cloud_status;
    status += line;
    Q_EMIT status_sig(mode, status);
}

void auto_connections::run()
{
    station_state *state = steps->controller->state();
    while (!loop_should_end()) {
        direct_status = trimmed_status(direct_status);
        cloud_status = trimmed_status(cloud_status);
        if (state->video_connected()) {
            // Nothing to do while the video is up; look again shortly.
            pause(200);
            continue;
        }
        // Any mode other than 1 or 2 only waits 200 ms and looks again.
        const int mode = state->connection_mode();
        if (mode == 1 || mode == 2)
            state->set_video_link(0, link_state::connecting);
        if (mode == 1)
            direct_attempt();
        else if (mode == 2)
            cloud_attempt();
        else
            pause(200);
    }
    // Stopped without video: nothing is on its way any more.
    if (!state->video_connected()) {
        state->set_video_link(0, link_state::off);
        state->set_video_link(1, link_state::off);
    }
}

void auto_connections::direct_attempt()
{
    if (read_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD")).toInt() != 0) {
        // Photo upload goes over the relay: it must be up as well.
        steps->connect_mqtt(true);
        // With no camera type, the relay is switched off again and the round ends after 1.5 s.
        if (steps->get_camera_type() == camera_type_none) {
            report(1, tr("connect 4g...\n"));
            pause(1500);
            steps->connect_mqtt(false);
            return;
        }
    }
    gimbal_control *controller = steps->controller;
    // This call is queued, not blocking: the GUI thread points the device objects at the current
    // mode's addresses later, while the worker goes on to the ping.
    QMetaObject::invokeMethod(controller, [controller] { controller->reset_ip(); }, Qt::QueuedConnection);
    if (!steps->check_network()) {
        report(1, tr("ping destination address...\n"));
        pause(2500);
        return;
    }
    if (steps->get_camera_type() != 0) {
        if (!loop_should_end() && !steps->connect_video())
            report(1, tr("connect to rtsp server...\n"));
        pause(1000);
    } else {
        report(1, tr("get camera type...\n"));
        pause(2500);
    }
}

void auto_connections::cloud_attempt()
{
    const QString uid = read_setting(ip_ini_path(), QStringLiteral("/UID")).toString();
    if (!is_hex_device_id(uid)) {
        // The id becomes "0x<id>" in the relay's video path: anything but hex digits reaches no stream.
        report(2, tr("device id must be hexadecimal digits...\n"));
        pause(1500);
        return;
    }
    steps->connect_mqtt(true);
    if (steps->get_camera_type() != 0) {
        if (!loop_should_end() && !steps->connect_video())
            report(2, tr("connect to rtsp server...\n"));
        pause(1000);
    } else {
        report(2, tr("get camera type...\n"));
        pause(1500);
        // With no camera type, the relay is switched off again, as in the direct upload case.
        steps->connect_mqtt(false);
    }
}
