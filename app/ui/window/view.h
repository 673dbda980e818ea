#pragma once

#include "gimbal_control.h"

#include <varnak/device_codes.h>

#include <QDateTime>
#include <QMdiArea>

class basic_view;
class decode_thread;

// The camera clock is set whenever the video link comes up or goes down; the B4700 camera takes its
// own time format, every other camera the HTTP one.
camera_clock_request camera_clock_request_for(int camera_type, const QDateTime &now);

// The live face of the main window: four frameless sub-windows (two live views, the download view and
// the tuning view) and the two decode threads that feed the live views.
class view : public QMdiArea
{
    Q_OBJECT

public:
    view(QWidget *parent, gimbal_control *controller);
    ~view() override;

    // Asks every sub-window, in id order, to set its translatable texts again.
    void retranslate_all();

    bool overlay_layout = false;
    // The main window is in full-screen mode (it toggles this); the live views hide their buttons then.
    bool full_screen = false;
    gimbal_control *controller = nullptr;
    basic_view *sub_views[4] = {nullptr, nullptr, nullptr, nullptr};
    decode_thread *first_decode = nullptr;
    decode_thread *second_decode = nullptr;

Q_SIGNALS:
    void update_tervane();
    void update_view();
    void view_update_layout(int id);
    void return_home_signal(int id);

public Q_SLOTS:
    void update_layout_view(int id);
    void return_home_view(int id);
    void start_view();
    void download_slot(int mode);
    void adjustable_slot();
};
