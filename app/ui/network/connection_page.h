#pragma once

#include <QPixmap>
#include <QWidget>

class auto_connections;
class station_state;
class QGridLayout;
class QLabel;
class QPushButton;
class ip_widget;

// What the direct and the cloud connection pages share: the link picture, the explanatory line, the
// endpoint editor, "save" and "connect", and the progress line the connection manager writes.
class connection_page : public QWidget
{
    Q_OBJECT

public:
    // Saves the page as its "save" button does.
    virtual void save() = 0;
    virtual void retranslate();
    // "connect" saves the page and starts or stops `loop`; the loop's progress for `mode` (1 direct,
    // 2 cloud) shows in the status line.
    void drive(auto_connections *loop, int mode);

public Q_SLOTS:
    // The "save" button's slot.
    void save_slot() { save(); }

public:
    ip_widget *endpoint = nullptr;
    QPushButton *save_button = nullptr;
    QPushButton *connect_button = nullptr;
    QPushButton *set_button = nullptr;
    QPushButton *recover_button = nullptr;
    QLabel *status_label = nullptr;

public Q_SLOTS:
    void on_table_visible_changed(bool isvisibled);

protected:
    station_state *const state;
    // `state` is the station whose connection mode the page selects when shown.
    connection_page(const QString &picture, station_state *state, QWidget *parent);

    // Loads the three endpoint keys of `group_tcp`/`group_rtsp` from ip.ini into the editor.
    void load_endpoint(const QString &tcp_ip_key, const QString &tcp_port_key, const QString &rtsp_ip_key);
    // Writes the fields that pass their test, logging the ones that do not.
    void save_endpoint(const QString &tcp_ip_key, const QString &tcp_port_key, const QString &rtsp_ip_key);
    void select_mode(int mode);

    void paintEvent(QPaintEvent *event) override;

    QGridLayout *grid = nullptr;
    QLabel *picture_label = nullptr;
    QLabel *explanation = nullptr;

private:
    QPixmap background;
};
