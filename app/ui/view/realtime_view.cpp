/*
 * Shows one live video stream with its overlay controls and turns the operator's mouse, wheel,
 * keys and buttons into gimbal commands. Pictures arrive in frame from a decode thread and are
 * painted with one reused QPainter. Tracking outlines, identified objects, the reticle, a
 * video-lost banner and timing figures are painted over them. Most overlay buttons and the wheel
 * go through the key handler's action dispatcher, so they act exactly like keys. Steering, box
 * tracking and point zoom or focus call the controller and its gimbal settings directly. Tracking
 * uses the gimbal's hardware tracker or a PC tracker, which is stepped in the decode thread or
 * while painting.
 */
#include "realtime_view.h"

#include "app_settings.h"
#include "decode_thread.h"
#include "gimbal_control.h"
#include "gimbal_menu.h"
#include "action_dispatcher.h"
#include "input_rules.h"
#include "key_input.h"
#include "station_state.h"
#include "live_view_rules.h"
#include "picture_menu.h"
#include "resource_locator.h"
#include "tab_b4700.h"
#include "tab_pellam.h"
#include "overlay_button.h"
#include "uploadProgressWidget.h"
#include "photo_folder.h"
#include "video_backup.h"
#include "view.h"

#include <oskel/tracking_cv.h>

#include <cmath>
#include <varnak/B4700_settings.h>
#include <varnak/codec.h>
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardPaths>
#include <QWheelEvent>

namespace {

// Example: "shot_dark" becomes ":/tervane/icons/shot_dark.png", a resource path that is not
// checked for existence.
const QString icon_path(const char *name)
{
    return QStringLiteral(":/tervane/icons/") + QLatin1String(name) + QStringLiteral(".png");
}

} // namespace

realtime_view::realtime_view(view *owner_, gimbal_control *controller_)
    : basic_view(owner_)
    , controller(controller_)
    , owner(owner_)
{
    // The two camera panels share one place (see update_view) and start hidden;
    // camera_attribute_button_slot shows the one that fits the camera type.
    b4700_panel = new tab_b4700(this, controller->B4700_settings);
    b4700_panel->hide();
    pellam_panel = new tab_pellam(this, controller->camera_settings);
    pellam_panel->hide();
    keys = new key_input(controller, view_id, this);
    menu = new gimbal_menu(this, controller);
    connect(menu, &gimbal_menu::figures_toggled, this, &realtime_view::set_figures);
    upload_progress = new uploadProgressWidget(this);
    connect(this, &realtime_view::updateDownloadNum, upload_progress, &uploadProgressWidget::updateDownloadNum);
    // The QPainter lives as long as the view. paintEvent begins and ends it on each paint, and the
    // destructor deletes it.
    painter = new QPainter;
    pc_tracker = std::make_unique<reduced_tracker>(controller->tracker);

    // Only the capture, camera attribute, power and superposition buttons call slots of this view.
    // Every other button is routed through the action dispatcher by make_action_button.
    capture_button = make_button("shot_dark", &realtime_view::capture_button_slot, false);
    video_button = make_action_button("start_dark", operator_action::toggle_video);
    down_button = make_action_button("down_dark", operator_action::go_down);
    back_button = make_action_button("back_dark", operator_action::go_back);
    heading_button = make_action_button("head_dark", operator_action::follow_head);
    focus_add_button = make_action_button("focus_add_dark", operator_action::focus_add);
    focus_auto_button = make_action_button("focus_dark", operator_action::focus_auto);
    focus_sub_button = make_action_button("focus_sub_dark", operator_action::focus_sub);
    track_button = make_action_button("track_dark", operator_action::track_mode);
    camera_attribute_button = make_button("settings_dark", &realtime_view::camera_attribute_button_slot, false);
    zoom_in_button = make_action_button("zoom_in_dark", operator_action::zoom_in);
    zoom_out_button = make_action_button("zoom_out_dark", operator_action::zoom_out);
    power_button = make_button("power_dark", &realtime_view::power_slot, false);
    full_screen_button = make_action_button("full_screen_dark", operator_action::full_screen);
    superposition_button = make_button("close", &realtime_view::overlay_slot, false);
    superposition_button->setObjectName(QStringLiteral("superposition_button"));
    superposition_button->setText(tr("superposition"));
    superposition_button->hide();
    // The held icon paths start as the dark icons the buttons were made with, and set_icon keeps
    // each one in step with the icon shown.
    capture_icon = icon_path("shot_dark");
    video_icon = icon_path("start_dark");
    track_icon = icon_path("track_dark");
    full_screen_icon = icon_path("full_screen_dark");
    overlay_icon = icon_path("close");
    retranslate();

    connect(controller, &gimbal_control::send_button_state, this, &realtime_view::change_button_state);
    // A view that had pictures keeps the last one, dimmed and marked, while the video is away.
    connect(controller->state(), &station_state::video_connected_changed, this, [this](bool connected) {
        video_lost = !connected && !frame.isNull();
        update();
    });
    connect(controller, &gimbal_control::signal_track_by_index, this, &realtime_view::slot_track_by_index);
    connect(&press_timer, &QTimer::timeout, this, &realtime_view::onMouseMoveTimeOut);
    connect(&cursor_timer, &QTimer::timeout, this, &realtime_view::onCursorTimeOut);
    // The cursor is blanked at each 25-second tick. A press or move sets the arrow again, which
    // lasts until the next tick.
    cursor_timer.start(25000);
    // A right click waits one double-click interval before the picture menu opens, so a right
    // double click for point focus can stop the timer first.
    menu_timer.setSingleShot(true);
    connect(&menu_timer, &QTimer::timeout, this, [this] {
        if (pictures)
            pictures->popup(mapToGlobal(menu_at));
    });
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    // paintEvent covers every pixel (black, then the picture): Qt need not clear the area first at
    // every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/realtimeview.qss")));
}

realtime_view::~realtime_view()
{
    qDebug("destruct realtime_view");
    press_timer.stop();
    // Detaching waits for a unit the decode thread may be handing over right now.
    if (recorded_stream)
        recorded_stream->set_record_sink(nullptr);
    // The recorder stops only after the stream has stopped writing into it.
    if (backup_recorder)
        backup_recorder->stop();
    delete pellam_panel;
    pellam_panel = nullptr;
    delete b4700_panel;
    b4700_panel = nullptr;
    delete painter;
    painter = nullptr;
    qDebug("destruct ~realtime_view");
}

// With on_release true the slot would run on both press and release. Every call in this file
// passes false, so these buttons act on press only.
QPushButton *realtime_view::make_button(const char *icon, void (realtime_view::*slot)(), bool on_release)
{
    auto *button = new overlay_button(this);
    button->setIcon(QIcon(icon_path(icon)));
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::pressed, this, slot);
    if (on_release)
        connect(button, &QPushButton::released, this, slot);
    return button;
}

QPushButton *realtime_view::make_action_button(const char *icon, operator_action action)
{
    auto *button = new overlay_button(this);
    button->setIcon(QIcon(icon_path(icon)));
    button->setFocusPolicy(Qt::NoFocus);
    // button_actions records which action each overlay button stands for.
    button_actions.insert(button, action);
    // The keyboard's dispatcher: a key and a button with the same action do the same.
    connect(button, &QPushButton::pressed, this,
            [this, action] { keys->actions->dispatch(action, true, destination()); });
    // Actions for which action_handles_release is true also dispatch a release when the button
    // comes up; the others act on press only.
    if (action_handles_release(action))
        connect(button, &QPushButton::released, this,
                [this, action] { keys->actions->dispatch(action, false, destination()); });
    return button;
}

void realtime_view::set_icon(QPushButton *button, QString &held, const QString &icon)
{
    held = icon;
    button->setIcon(QIcon(icon));
}

// Each call rebuilds the picture menu for the new thread and deletes the previous one. The PC
// tracker is handed over only when there is a thread.
void realtime_view::set_decode_thread(decode_thread *thread_)
{
    thread = thread_;
    show_pictures_of(thread_);
    if (thread_)
        thread_->set_pc_tracker(pc_tracker.get());
    delete pictures;
    pictures = new picture_menu(thread_, this);
}

void realtime_view::own_backup(codec *stream)
{
    // Only the first non-null stream takes effect: once a recorder exists, later calls return at
    // once.
    if (!stream || backup_recorder)
        return;
    backup_recorder = new video_backup(this);
    recorded_stream = stream;
    stream->set_record_sink(backup_recorder);
    // The subtitle cues carry the aircraft's position as the telemetry reports it.
    connect(controller, &gimbal_control::position_changed, backup_recorder, &video_backup::set_position);
}

QComboBox *realtime_view::download_selector() const
{
    return menu->download_box;
}

signed char realtime_view::destination() const
{
    return dest_for_view(view_id);
}

void realtime_view::retranslate()
{
    capture_button->setToolTip(tr("Taking pictures"));
    video_button->setToolTip(tr("Record the video"));
    down_button->setToolTip(tr("Go down"));
    back_button->setToolTip(tr("Back to the middle"));
    heading_button->setToolTip(tr("Follow the nose"));
    focus_add_button->setToolTip(tr("Focus add"));
    focus_auto_button->setToolTip(tr("Automatic focusing"));
    focus_sub_button->setToolTip(tr("Focus subtract"));
    zoom_in_button->setToolTip(tr("Zoom in"));
    zoom_out_button->setToolTip(tr("Zoom out"));
    track_button->setToolTip(tr("Tracking mode"));
    camera_attribute_button->setToolTip(tr("camera attribute"));
    power_button->setToolTip(tr("power off"));
    full_screen_button->setToolTip(tr("full screen"));
    if (b4700_panel)
        b4700_panel->retranslate();
    pellam_panel->retranslate();
    menu->retranslate();
    upload_progress->retranslate();
    if (pictures)
        pictures->retranslate();
}

void realtime_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    update_view();
}

void realtime_view::update_view()
{
    const QSize size(width(), height());
    const overlay_layout l = layout_overlay(size, controller->state()->camera_type() == camera_type_b4700);
    button_width = button_height = l.s;
    superposition_button->setGeometry(l.superposition);
    pellam_panel->setGeometry(l.pellam_panel);
    if (b4700_panel)
        b4700_panel->setGeometry(l.pellam_panel);
    menu->setGeometry(l.gimbal_menu);
    upload_progress->setGeometry(l.upload_panel);
    camera_attribute_button->setGeometry(l.camera_attribute);
    camera_attribute_button->setIconSize(QSize(27, 27));
    place_corner_buttons();
    // The order matches the column rectangles of layout_overlay from the top. l.column has 13
    // entries only for the B4700 camera, so power_button gets a place only then.
    QPushButton *column[] = {full_screen_button, capture_button, video_button, down_button,
                             back_button, heading_button, focus_add_button, focus_auto_button,
                             focus_sub_button, zoom_in_button, zoom_out_button, track_button,
                             power_button};
    for (int k = 0; k < l.column.size(); ++k) {
        column[k]->setGeometry(l.column[k]);
        column[k]->setIconSize(l.column[k].size());
    }

    // Without an owner the view compares its size with itself, which counts as large enough for
    // controls.
    const int area_width = owner ? owner->width() : width();
    const overlay_visibility v = visibility_for(view_id, size, area_width, owner && owner->full_screen,
                                                  controller->state()->camera_type());
    // The second view (id 1) never offers focus or full screen. The first view swaps the
    // full-screen icon for the way back while in full screen.
    if (view_id == 1) {
        focus_add_button->setEnabled(false);
        focus_auto_button->setEnabled(false);
        focus_sub_button->setEnabled(false);
        full_screen_button->hide();
        superposition_button->setVisible(v.superposition);
    } else {
        full_screen_button->show();
        set_icon(full_screen_button, full_screen_icon,
                 icon_path(v.normal_screen_icon ? "normal_screen_dark" : "full_screen_dark"));
    }
    power_button->setVisible(v.power);
    for (QPushButton *b : {camera_attribute_button, capture_button, video_button, down_button, back_button,
                           heading_button, focus_add_button, focus_auto_button, focus_sub_button, zoom_in_button,
                           zoom_out_button, track_button})
        b->setVisible(v.controls);
}

void realtime_view::onCursorTimeOut()
{
    setCursor(Qt::BlankCursor);
}

// Each tick resends the latest steer_point with true, so steering follows the mouse while the
// button is held.
void realtime_view::onMouseMoveTimeOut()
{
    // A grab taken by someone else (a popup, another window) means the release will never come here.
    if (QWidget::mouseGrabber() != this) {
        stop_steering();
        return;
    }
    steering = true;
    controller->steer(short(steer_point.x()), short(steer_point.y()), true);
}

void realtime_view::stop_steering()
{
    // A stop is sent only when steering ran or was still waiting for its first tick. Repeated
    // calls from hide, focus-out and the context menu therefore send at most one stop.
    const bool was = steering || press_timer.isActive();
    press_timer.stop();
    steering = false;
    if (was)
        controller->steer(short(steer_point.x()), short(steer_point.y()), false);
}

void realtime_view::hideEvent(QHideEvent *event)
{
    // Hiding ends steering, since the release that would stop it may never reach this view.
    stop_steering();
    basic_view::hideEvent(event);
}

void realtime_view::focusOutEvent(QFocusEvent *event)
{
    stop_steering();
    basic_view::focusOutEvent(event);
}

void realtime_view::change_button_state(QString btn, bool state)
{
    // Names are matched by substring, so any name containing "capture" counts.
    if (btn.contains(QLatin1String("capture"))) {
        set_icon(capture_button, capture_icon, icon_path(state ? "shot" : "shot_dark"));
    } else if (btn.contains(QLatin1String("video"))) {
        video_button->setEnabled(true);
        if (state) {
            set_icon(video_button, video_icon, icon_path("stop_dark"));
            recording_timer.start(31);
            // Starting and stopping the recording also starts and stops the local backup, which
            // start_backup and stop_backup restrict further.
            start_backup();
        } else {
            set_icon(video_button, video_icon, icon_path("start_dark"));
            recording_timer.stop();
            stop_backup();
        }
    } else if (btn.contains(QLatin1String("track"))) {
        set_icon(track_button, track_icon, icon_path(state ? "tracked" : "track_dark"));
    }
}

void realtime_view::start_backup()
{
    // Both views hear "video"; only the one that owns the first stream's backup records.
    if (!controller->state()->backup() || !backup_recorder || backup_recorder->is_recording())
        return;
    const QString folder = video_backup::configured_folder();
    qDebug("time %s", qPrintable(QDateTime::currentDateTime().toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss.zzz"))));
    // A failed start leaves the recorder idle, so the next "video" start tries again.
    if (!backup_recorder->start(folder)) {
        qDebug("open  file failed");
        qWarning().noquote() << "local backup not started in" << folder << ":" << backup_recorder->error();
        return;
    }
    qDebug("data record start...");
    qInfo().noquote() << "local backup:" << backup_recorder->current_path();
}

void realtime_view::stop_backup()
{
    if (!backup_recorder || !backup_recorder->is_recording())
        return;
    backup_recorder->stop();
    // A recording that broke off (a full disk, a removed drive) says so once it ends.
    const QString problem = backup_recorder->error();
    if (!problem.isEmpty())
        qWarning().noquote() << "local backup" << backup_recorder->current_path() << "ended with an error:" << problem;
}

void realtime_view::slot_track_by_index(int index)
{
    const QList<IdentifyObject *> &objects = controller->objects;
    if (index < 0 || index >= objects.size() || !objects[index])
        return;
    const IdentifyObject &o = *objects[index];
    qDebug("**********************************%s", qPrintable(o.label));
    // Without a first codec the stream size is 0 by 0, object_box_in_view returns an empty rect,
    // and the request is dropped.
    const QSize stream(controller->first_codec ? controller->first_codec->width : 0,
                       controller->first_codec ? controller->first_codec->height : 0);
    const QRect box = object_box_in_view(o, stream, size());
    if (box.isNull() && stream.isEmpty())
        return;
    const track_request r = track_request_for(box, size());
    // Requests from the second view always go to the second channel. The first view's go out only
    // when the gimbal tracks in hardware, and no PC tracker starts from here.
    if (view_id == 1)
        controller->gimbal_settings->startTrack(r.centre, r.half.width(), r.half.height(), dest_second_channel);
    else if (controller->gimbal_settings->hardware_track)
        controller->gimbal_settings->startTrack(r.centre, r.half.width(), r.half.height(), dest_main_channel);
}

void realtime_view::updateUploadNum(int up, int total)
{
    upload_progress->updateUploadNum(up, total);
}

void realtime_view::capture_button_slot()
{
    // With uploading switched off (IFUPLOAD 0) the button acts like the photo key. Otherwise the
    // picture is saved locally and its path is announced.
    if (read_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/IFUPLOAD")).toInt() == 0) {
        keys->actions->dispatch(operator_action::take_photo, true, destination());
        return;
    }
    // The request is counted before saving and the success after it, so a failed save leaves
    // requested one ahead of saved. Example: two presses with one failure show 1 of 2.
    ++captures_requested;
    Q_EMIT updateDownloadNum(captures_saved, captures_requested);
    const QString folder = photo_save_folder();
    QDir().mkpath(folder);
    const QString path = controller->capture_to_folder(folder);
    if (path.trimmed().isEmpty())
        return;
    ++captures_saved;
    Q_EMIT updateDownloadNum(captures_saved, captures_requested);
    Q_EMIT signal_img_path(path);
}

void realtime_view::camera_attribute_button_slot()
{
    // The flag toggles on every press, so the camera panel and the gimbal menu open and close
    // together. With connection mode 2 or an unknown camera, only the gimbal menu follows the
    // flag.
    attribute_panel_open = !attribute_panel_open;
    const int camera_type = controller->state()->camera_type();
    if (controller->state()->connection_mode() != 2 && camera_type != camera_type_unknown) {
        if (camera_type == camera_type_b4700) {
            if (b4700_panel) {
                b4700_panel->setVisible(attribute_panel_open);
                if (attribute_panel_open) {
                    b4700_panel->raise();
                    b4700_panel->refresh_values();
                }
            }
        } else {
            pellam_panel->setVisible(attribute_panel_open);
            if (attribute_panel_open) {
                pellam_panel->raise();
                pellam_panel->refresh_values();
            }
        }
    }
    menu->setVisible(attribute_panel_open);
    if (attribute_panel_open)
        menu->raise();
}

void realtime_view::overlay_slot()
{
    overlay_on = !overlay_on;
    set_icon(superposition_button, overlay_icon, icon_path(overlay_on ? "open" : "close"));
    Q_EMIT rescale_view(-1);
}

void realtime_view::set_figures(bool on)
{
    show_figures = on;
    // Old figures are dropped, so switching back on starts measuring afresh.
    figures.clear();
    update();
}

void realtime_view::mousePressEvent(QMouseEvent *event)
{
    setCursor(Qt::ArrowCursor);
    // The grab makes the release come here even if the pointer leaves the view. onMouseMoveTimeOut
    // checks the grab to tell whether the press is still on.
    grabMouse();
    if (event->button() == Qt::RightButton) {
        controller->zoom_reset();
    } else if (event->button() == Qt::LeftButton) {
        if (controller->track_mode) {
            box_start = event->pos();
        } else {
            steer_point = steer_units(event->pos(), size());
            // Steering begins with the timer's first tick: a click shorter than that never moves
            // the gimbal.
            press_timer.start(300);
        }
    }
}

void realtime_view::mouseMoveEvent(QMouseEvent *event)
{
    setCursor(Qt::ArrowCursor);
    // Points outside the view would give offsets beyond ±10000, so they are ignored and the last
    // inside point is kept.
    if (rect().contains(event->pos()))
        steer_point = steer_units(event->pos(), size());
}

void realtime_view::mouseReleaseEvent(QMouseEvent *event)
{
    releaseMouse();
    if (event->button() != Qt::LeftButton)
        return;
    // Outside track mode a left release ends steering and sends a stop, even after a short click
    // that never started moving.
    if (!controller->track_mode) {
        press_timer.stop();
        steering = false;
        controller->steer(short(steer_point.x()), short(steer_point.y()), false);
        return;
    }
    const QPoint end = event->pos();
    // A release where the press began counts as a click. Each painted object containing it is
    // passed to track_box in list order.
    if (end == box_start) {
        // Objects are hit where they are painted: their boxes come in stream pixels.
        const QSize stream(controller->first_codec ? controller->first_codec->width : 0,
                           controller->first_codec ? controller->first_codec->height : 0);
        bool hit = false;
        for (const IdentifyObject *o : controller->objects) {
            if (!o || object_at({o}, end, stream, size()) != 0)
                continue;
            track_box(object_box_in_view(*o, stream, size()));
            hit = true;
        }
        if (hit)
            return;
    }
    // A drag, or a click that hit no object, tracks the dragged box; for a click that box has size
    // zero.
    track_box(dragged_box(box_start, end));
}

void realtime_view::track_box(const QRect &box)
{
    // The box is converted to frame units and half sizes for the gimbal. The PC tracker below
    // takes the box in view pixels as it is.
    const track_request r = track_request_for(box, size());
    if (view_id == 1) {
        controller->gimbal_settings->startTrack(r.centre, r.half.width(), r.half.height(), dest_second_channel);
    } else if (controller->gimbal_settings->hardware_track) {
        controller->gimbal_settings->startTrack(r.centre, r.half.width(), r.half.height(), dest_main_channel);
    } else if (controller->tracker) {
        // The tracker refuses a box without extent (a click on empty video) and tracks nothing.
        pc_tracker->start(frame, QRectF(box));
        // The next pictures go through the tracker in the decode thread at once, not after a paint.
        if (thread)
            thread->set_tracking(controller->track_mode && view_id != 1);
    }
}

// Powering the camera off cannot be undone from here: the operator says so first ("No" is the
// default), and then sees what the camera answered.
void realtime_view::power_slot()
{
    const QMessageBox::StandardButton answer = QMessageBox::question(
        this, tr("power off"), tr("Power the camera off? It has to be switched on again at the gimbal."),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    // Without B4700 settings the question is still asked, but nothing is sent.
    if (answer != QMessageBox::Yes || !controller->B4700_settings)
        return;
    const bool done = controller->B4700_settings->power_off();
    qInfo("camera power off %s", done ? "confirmed by the camera" : "not confirmed by the camera");
    QMessageBox::information(this, tr("power off"),
                             done ? tr("The camera is powering off.") : tr("The camera did not confirm the power off."));
}

void realtime_view::wheelEvent(QWheelEvent *event)
{
    constexpr int notch = 120; // QWheelEvent's eighths of a degree per notch
    // Example: a delta of 240 dispatches two zoom-in presses and releases. Two deltas of 60
    // dispatch one step on the second and leave 0. The kept remainder lets fine-grained wheels add
    // up to whole notches.
    wheel_rest += event->angleDelta().y();
    while (qAbs(wheel_rest) >= notch) {
        const operator_action step = wheel_rest > 0 ? operator_action::zoom_in : operator_action::zoom_out;
        keys->actions->dispatch(step, true, destination());
        keys->actions->dispatch(step, false, destination());
        wheel_rest -= wheel_rest > 0 ? notch : -notch;
    }
    event->accept();
}

void realtime_view::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::LeftButton) {
        const QPointF p = steer_units_f(event->pos(), size());
        // The zoom point is given in steer units, ±10000 from the picture centre.
        controller->gimbal_settings->fixPointZoom(short(p.x()), short(p.y()), destination());
    } else if (event->buttons() == Qt::RightButton) {
        // Stops the menu timer started by the first right click, so point focus does not also open
        // the menu.
        menu_timer.stop();
        const QPointF p = frame_units_f(event->pos(), size());
        controller->gimbal_settings->fixPointFocus(QPoint(int(p.x()), int(p.y())));
    }
}

void realtime_view::contextMenuEvent(QContextMenuEvent *event)
{
    if (!pictures)
        return;
    stop_steering();
    // A mouse right click waits for a possible double click; the keyboard's menu key opens the
    // menu at once.
    if (event->reason() == QContextMenuEvent::Mouse) {
        menu_at = event->pos();
        menu_timer.start(QApplication::doubleClickInterval());
    } else {
        pictures->popup(event->globalPos());
    }
}

void realtime_view::keyPressEvent(QKeyEvent *event)
{
    // The view area sets the id after construction: the handler takes it at each key.
    keys->view_id = view_id;
    keys->keyPressEvent(event);
}

void realtime_view::keyReleaseEvent(QKeyEvent *event)
{
    keys->view_id = view_id;
    keys->keyReleaseEvent(event);
}

void realtime_view::paintEvent(QPaintEvent *)
{
    const int W = width();
    const int H = height();
    painter->begin(this);
    // A picture at the view's size covers it all; anything else leaves black around it.
    if (frame.size() != size())
        painter->fillRect(rect(), Qt::black);

    const bool hardware = controller->gimbal_settings && controller->gimbal_settings->hardware_track;
    // The one PC tracker follows what the operator boxed in the first stream's view; the second
    // view never hands it a box, and its pictures would only confuse it.
    const bool pc_tracking = !hardware && controller->track_mode && controller->tracker && view_id != 1;
    // Set at every paint, so the decode thread follows changes of track mode or hardware tracking
    // without a separate call.
    if (thread)
        thread->set_tracking(pc_tracking);
    painter->drawImage(0, 0, frame);
    // The time from launch to this line is what the start-up benchmark measures.
    if (!first_picture_told && !frame.isNull()) {
        first_picture_told = true;
        qInfo("first picture painted");
    }
    // A tracked_picture_key equal to the frame's cacheKey means the thread's box belongs to
    // exactly this picture.
    if (pc_tracking && thread && !frame.isNull() && thread->tracked_picture_key() == frame.cacheKey()) {
        // The decode thread has stepped the tracker on this picture: the box came with it.
        draw_track_outline(thread->tracked_box());
        // reported_key keeps a repaint of the same picture from sending the same box to the gimbal
        // again.
        if (reported_key != frame.cacheKey()) {
            reported_key = frame.cacheKey();
            report_track_box(thread->tracked_box(), frame.size());
        }
    } else if (pc_tracking) {
        // A picture that did not come through the tracker (tracking was switched on after it was
        // decoded, or it came from elsewhere): stepped here.
        const QRectF box = pc_tracker->step(frame);
        draw_track_outline(box);
        report_track_box(box, frame.size());
    }

    if (hardware && controller->track_mode) {
        painter->setPen(QPen());
        // The hardware tracker's rectangle comes in frame units and is scaled to the view.
        painter->drawRect(track_rect_in_view(controller->track_rect, size()));
    }

    const QSize stream(controller->first_codec ? controller->first_codec->width : 0,
                       controller->first_codec ? controller->first_codec->height : 0);
    // The 64-bit product is positive only when both sides are known and nonzero.
    if (controller->show_objects && qint64(stream.width()) * stream.height() > 0) {
        painter->setPen(QPen(QBrush(QColor(0, 122, 204, 255)), 2, Qt::SolidLine));
        int i = 0;
        // i also counts null entries, so the number painted beside a box is its index in
        // controller->objects, the same index slot_track_by_index takes.
        for (IdentifyObject *o : controller->objects) {
            if (!o) {
                ++i;
                continue;
            }
            const QRect box = object_box_in_view(*o, stream, size());
            painter->drawRect(box);
            // Apostrophes are removed from the object's own label through the pointer, so the
            // stored label changes too.
            o->label.remove(QLatin1Char('\''));
            painter->drawText(box.x() + 10, box.y() + 10, QString::number(i) + QStringLiteral("  ") + o->label);
            ++i;
        }
    }

    if (controller->state()->aim_point())
        draw_reticle();

    if (video_lost)
        draw_video_lost();

    if (show_figures) {
        // Each painted picture adds one sample pairing the current time with the thread's decode
        // time; a decode time of 0 means nothing has been decoded yet.
        const qint64 now = decode_thread::steady_now_ns();
        if (thread && thread->decoded_at_ns() > 0)
            figures.add(now, thread->decoded_at_ns());
        painter->setPen(Qt::white);
        painter->drawText(QRect(10, H - 30, W / 2, 24), Qt::AlignLeft | Qt::AlignVCenter, figures.text(now));
    }
    painter->end();
}

void realtime_view::draw_video_lost()
{
    painter->fillRect(rect(), QColor(0, 0, 0, 150));
    const QString text = tr("video lost — reconnecting");
    QFont font = painter->font();
    // Example: a 600-pixel-high view gets 20-point text, and below 300 pixels the size stays at
    // 10.
    font.setPointSize(qMax(10, height() / 30));
    painter->setFont(font);
    // The margin is 16 pixels left and right and 8 above and below, and the banner is centred in
    // the view.
    const QRect box = painter->fontMetrics().boundingRect(text).adjusted(-16, -8, 16, 8);
    const QRect banner(QPoint((width() - box.width()) / 2, (height() - box.height()) / 2), box.size());
    painter->fillRect(banner, QColor(160, 40, 40, 220));
    painter->setPen(Qt::white);
    painter->drawText(banner, Qt::AlignCenter, text);
}

void realtime_view::report_track_box(const QRectF &box, const QSize &picture)
{
    const double fw = picture.width();
    const double fh = picture.height();
    // Nothing is reported while the tracker has no target (its box stays unset).
    if (box.isEmpty() || fw <= 0 || fh <= 0)
        return;
    // Example: a box centred at x 960 in a 1280-wide picture gives 960/1280*20000 - 10000 = 5000.
    // The left edge maps to -10000 and the right edge to 10000.
    const double cx = (box.x() + box.width() / 2) / fw * 20000 - 10000;
    const double cy = (box.y() + box.height() / 2) / fh * 20000 - 10000;
    // Conversion to unsigned short is modulo 65536, so -5000 is passed as 60536.
    controller->gimbal_settings->softwareTrack(static_cast<unsigned short>(int(cx)),
                                               static_cast<unsigned short>(int(cy)), true);
}

void realtime_view::draw_track_outline(const QRectF &box)
{
    if (box.isEmpty())
        return;
    // Halves go to the even neighbour, as the tracker rounds its own outline.
    const QRect r(int(std::nearbyint(box.x())), int(std::nearbyint(box.y())), int(std::nearbyint(box.width())),
                  int(std::nearbyint(box.height())));
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(QColor(255, 0, 0), 1));
    // A one-pixel outline of QRect(x, y, w, h) drawn with drawRect(x, y, w - 1, h - 1) covers the
    // same pixels as the tracker's rectangle; the band is that outline and one pixel either side.
    painter->drawRect(r.adjusted(-1, -1, 0, 0));
    // The inner outlines need extent: a box rounded to zero size gets only the outer one, and a
    // box 1 or 2 pixels across skips the innermost.
    if (r.width() > 0 && r.height() > 0)
        painter->drawRect(r.adjusted(0, 0, -1, -1));
    if (r.width() > 2 && r.height() > 2)
        painter->drawRect(r.adjusted(1, 1, -2, -2));
}

void realtime_view::draw_reticle()
{
    // Example: in an 800 by 600 view the solid lines stop 60 pixels from the centre and the dashed
    // circle is 120 across. The dotted tick marks sit 30 pixels out and are 30 long.
    const int W = width();
    const int H = height();
    const int w2 = W / 2;
    const int h2 = H / 2;
    const QColor red(255, 5, 30, 255);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(QBrush(red), 1, Qt::SolidLine));
    painter->drawLine(0, h2, w2 - H / 10, h2);
    painter->drawLine(w2 + H / 10, h2, W, h2);
    painter->drawLine(w2, 0, w2, H * 2 / 5);
    painter->drawLine(w2, H * 3 / 5, w2, H);
    painter->setPen(QPen(QBrush(red), 1, Qt::DashLine));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(w2 - H / 10, h2 - H / 10, H / 5, H / 5);
    painter->setPen(QPen(QBrush(QColor(255, 255, 255, 255)), 2, Qt::DotLine));
    painter->drawLine(w2 - H / 10, h2, w2 + H / 10, h2);
    painter->drawLine(w2, H * 2 / 5, w2, H * 3 / 5);
    painter->drawLine(w2 - H / 20, h2 - H / 40, w2 - H / 20, h2 + H / 40);
    painter->drawLine(w2 + H / 20, h2 - H / 40, w2 + H / 20, h2 + H / 40);
    painter->drawLine(w2 - H / 40, h2 - H / 20, w2 + H / 40, h2 - H / 20);
    painter->drawLine(w2 - H / 40, h2 + H / 20, w2 + H / 40, h2 + H / 20);
    painter->setRenderHint(QPainter::Antialiasing, false);
}
