#pragma once

#include <QMainWindow>
#include <QTranslator>

namespace Ui {
class tervaneClass;
}
class QAction;
class auto_connections;
class station;
class status_strip;
class could_connect_widget;
class custom_tab;
class gimbal_control;
class ip_config_widget;
class menu_layout;
class sdl_event;
class tavrin_widget;
class upload_dialog;
class upload_thread;
class view;

// The program's only top-level window. Its setup face shows the side tabs with the connection, IP and
// upload pages under a menu bar; once the video is up and the connection loop runs, the live face shows
// the view area over the whole window.
class tervane : public QMainWindow
{
    Q_OBJECT

public:
    explicit tervane(QWidget *parent = nullptr);
    ~tervane() override;

    Ui::tervaneClass *ui;
    QTranslator translator;
    QAction *version_action = nullptr;
    QAction *joystick_action = nullptr;
    QAction *guide_action = nullptr;
    // Stops connecting and closes every link (video, gimbal, relay).
    QAction *disconnect_action = nullptr;
    custom_tab *tab_style = nullptr;
    tavrin_widget *direct_page = nullptr;
    could_connect_widget *cloud_page = nullptr;
    ip_config_widget *ip_page = nullptr;
    upload_dialog *upload_page = nullptr;
    upload_thread *upload_worker = nullptr;
    station *gimbal_station = nullptr;
    // The station's controller and connection loop.
    gimbal_control *controller = nullptr;
    view *view_area = nullptr;
    auto_connections *connections = nullptr;
    menu_layout *layout_controller = nullptr;
    // The links, the recording and the upload queue, over both faces.
    status_strip *strip = nullptr;
    sdl_event *input_thread = nullptr;

Q_SIGNALS:
    void table_visible_signal(bool visible);

public Q_SLOTS:
    void english_select(bool selected);
    void chinese_select(bool selected);
    void showversion(bool clicked);
    void slot_joystick_config(bool);
    // Opens the operator's guide in the language of the window with the desktop's viewer.
    void open_operator_guide();
    void view_full_screen_action();
    void disconnect_slot();
    void return_home_slot(int id);

public:
    // The operator's guide for a program in app_dir: the installed copy (doc folder of the prefix),
    // else the source tree's when the program runs from its build tree; empty when neither exists.
    static QString operator_guide_file(const QString &app_dir, bool chinese);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private Q_SLOTS:
    void repaint_face();

private:
    void retranslate_pages();
    void apply_face();
};
