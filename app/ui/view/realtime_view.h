#pragma once

#include "basic_view.h"
#include "frame_rate_meter.h"
#include "operator_action.h"
#include "reduced_tracker.h"

#include <QHash>
#include <QPoint>
#include <QPointer>
#include <QTimer>

#include <memory>

class QComboBox;
class QFile;
class QPainter;
class QPushButton;
class codec;
class decode_thread;
class gimbal_control;
class gimbal_menu;
class key_input;
class picture_menu;
class tab_b4700;
class tab_pellam;
class uploadProgressWidget;
class video_backup;
class view;

// One live camera view: paints the latest picture of its decode thread with the gimbal's tracking
// box, the recognised objects and the reticle over it, and turns the mouse and a column of overlay
// buttons into controller calls (steering by holding the left button, box selection and
// click-to-track, point zoom and focus by double click, photo, recording, zoom, focus). It owns the
// gimbal menu, the camera attribute panels and the photo counter panel shown over the video, and, in
// the first stream's view, the local video backup.
class realtime_view : public basic_view
{
    Q_OBJECT

public:
    realtime_view(view *owner, gimbal_control *controller);
    ~realtime_view() override;

    void retranslate() override;

    // The decode thread that feeds this view: its picture menu becomes the view's context menu and
    // its delivery times feed the frame-rate figures.
    void set_decode_thread(decode_thread *thread);
    // Makes this view the one that records the local backup of the codec's stream (the first
    // stream's view; the other view never records). Called before the decode thread first runs.
    void own_backup(codec *stream);

    // "off"/"on" selector of the gimbal menu that opens the media download view.
    QComboBox *download_selector() const;

    gimbal_control *controller;
    // The controller's PC tracker as this view drives it (boxes from this view's pictures).
    std::unique_ptr<reduced_tracker> pc_tracker;
    gimbal_menu *menu = nullptr;
    view *owner;
    QPainter *painter = nullptr;
    tab_pellam *pellam_panel = nullptr;
    tab_b4700 *b4700_panel = nullptr;
    // Kept for callers of the raw-record device; the backup itself goes through `backup`.
    QFile *record_file = nullptr;
    // Keyboard handler of this view (owned).
    key_input *keys = nullptr;
    bool attribute_panel_open = false;
    int button_width = 50;
    int button_height = 50;
    QTimer press_timer;
    QTimer cursor_timer;
    QPoint steer_point;
    QTimer recording_timer;
    bool overlay_on = false;

    QPushButton *capture_button = nullptr;
    QPushButton *video_button = nullptr;
    QPushButton *down_button = nullptr;
    QPushButton *back_button = nullptr;
    QPushButton *heading_button = nullptr;
    QPushButton *focus_add_button = nullptr;
    QPushButton *focus_auto_button = nullptr;
    QPushButton *focus_sub_button = nullptr;
    QPushButton *track_button = nullptr;
    QPushButton *camera_attribute_button = nullptr;
    QPushButton *zoom_in_button = nullptr;
    QPushButton *zoom_out_button = nullptr;
    QPushButton *power_button = nullptr;
    QPushButton *full_screen_button = nullptr;
    QPushButton *superposition_button = nullptr;
    // The operator action of each overlay button that is one; the capture button takes the photo
    // itself when upload is on, the attribute and superposition buttons only change this view.
    QHash<const QPushButton *, operator_action> button_actions;

    uploadProgressWidget *upload_progress = nullptr;
    QPoint box_start;
    int captures_requested = 0;
    int captures_saved = 0;

    // The local backup of the first stream (null in the other view).
    video_backup *backup_recorder = nullptr;
    picture_menu *pictures = nullptr;
    bool show_figures = false;
    frame_rate_meter figures;
    // Where the icon of each stateful button currently points, for the operator's eyes and for tests.
    QString capture_icon, video_icon, track_icon, full_screen_icon, overlay_icon;

    // The video went after this view had pictures: the last one stays, dimmed, under a banner.
    bool video_lost = false;

Q_SIGNALS:
    void signal_img_path(QString imgpath);
    void updateDownloadNum(int down, int total);

public Q_SLOTS:
    void update_view();
    void onCursorTimeOut();
    void onMouseMoveTimeOut();
    void change_button_state(QString btn, bool state);
    void slot_track_by_index(int index);
    void updateUploadNum(int up, int total);

    void capture_button_slot();
    void camera_attribute_button_slot();
    void overlay_slot();
    void power_slot();
    void set_figures(bool on);


protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    // The wheel zooms: one zoom step per notch, as a click on a zoom button.
    void wheelEvent(QWheelEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    QPushButton *make_button(const char *icon, void (realtime_view::*slot)(), bool on_release);
    // A button whose press (and, for held actions, release) is the action on this view's stream.
    QPushButton *make_action_button(const char *icon, operator_action action);
    void set_icon(QPushButton *button, QString &held, const QString &icon);
    void start_backup();
    void stop_backup();
    // Ends a press-and-hold steering, if one runs.
    void stop_steering();
    void track_box(const QRect &view_box);
    void draw_reticle();
    // The PC tracker's box as the tracker itself would draw it: a red band 3 pixels wide on the
    // box's outline rounded to whole pixels.
    void draw_track_outline(const QRectF &box);
    void draw_video_lost();
    // Steers the gimbal after the PC tracker's box (in pixels of a picture of that size).
    void report_track_box(const QRectF &box, const QSize &picture);

    signed char destination() const;
    QPointer<decode_thread> thread;
    // The tracked picture whose box went to the gimbal last: a repaint of it sends nothing again.
    qint64 reported_key = 0;
    int wheel_rest = 0; // wheel turn not yet a whole notch (touchpads send small steps)
    bool first_picture_told = false;
    // The codec the backup is attached to as record sink (detached when the view goes).
    codec *recorded_stream = nullptr;
    bool steering = false;
    // A right click opens the picture menu only once it turned out not to be a double click (which
    // focuses on the point).
    QTimer menu_timer;
    QPoint menu_at;
};
