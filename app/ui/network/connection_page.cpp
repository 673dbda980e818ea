/*
 * Builds a connection settings page: a picture, an endpoint editor, an explanation and a status
 * label on a ten-by-ten stretched grid, plus save and connect buttons placed by hand.
 * load_endpoint and save_endpoint move the addresses and port between the editor and the ip ini
 * file under keys the caller gives. drive ties the connect button and the status text to an
 * auto_connections loop for one mode. select_mode stores the chosen mode in the state and in the
 * config file. Buttons have no text until retranslate runs.
 */
#include "connection_page.h"

#include "IpAddressWidget.h"
#include "app_settings.h"
#include "auto_connections.h"
#include "station_state.h"
#include "ip_widget.h"
#include "resource_locator.h"

#include <QCoreApplication>
#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

connection_page::connection_page(const QString &picture, station_state *state_, QWidget *parent)
    : QWidget(parent)
    , state(state_)
{
    grid = new QGridLayout(this);
    grid->setContentsMargins(100, 100, 100, 100);
    // Equal stretch on ten rows and ten columns gives every grid cell the same share of the space
    // inside the 100-pixel margins.
    for (int i = 0; i < 10; ++i) {
        grid->setColumnStretch(i, 1);
        grid->setRowStretch(i, 1);
    }
    const QSize picture_size(300, 211);
    picture_label = new QLabel(this);
    const QPixmap link(locate_data_file(picture));
    // A picture that cannot be loaded leaves the label empty.
    if (!link.isNull())
        picture_label->setPixmap(link.scaled(picture_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    grid->addWidget(picture_label, 0, 0, 4, 3);

    endpoint = new ip_widget(this);
    grid->addWidget(endpoint, 4, 0, 1, 3);

    explanation = new QLabel(this);
    explanation->setWordWrap(true);
    explanation->setStyleSheet(QStringLiteral("font: bold; font-size:17px;color: lightGray"));
    explanation->setFixedSize(picture_size);
    grid->addWidget(explanation, 0, 4);

    status_label = new QLabel(this);
    status_label->setObjectName(QStringLiteral("status_label"));
    status_label->setWordWrap(true);
    status_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    grid->addWidget(status_label, 6, 0, 3, 5);

    auto *inner = new QGridLayout;
    set_button = new QPushButton(this);
    recover_button = new QPushButton(this);
    // The set and recover buttons get a place in the layout but start hidden.
    for (QPushButton *hidden : {set_button, recover_button}) {
        hidden->setFixedSize(100, 33);
        hidden->hide();
    }
    inner->addWidget(set_button, 0, 0);
    inner->addWidget(recover_button, 0, 1);
    grid->addLayout(inner, 5, 4);

    // Placed by hand under the endpoint editor at every paint.
    save_button = new QPushButton(this);
    save_button->setObjectName(QStringLiteral("save_button"));
    connect_button = new QPushButton(this);
    connect_button->setObjectName(QStringLiteral("connect_button"));
    save_button->setFixedSize(92, 30);
    connect_button->setFixedSize(92, 30);
    // Only save is wired here; connect gets its handler in drive.
    connect(save_button, &QPushButton::clicked, this, &connection_page::save_slot);

    background.load(locate_data_file(QStringLiteral("/Resources/img/background.jpg")));
    setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/button.qss")));
}

void connection_page::retranslate()
{
    save_button->setText(tr("save"));
    connect_button->setText(tr("connect"));
    set_button->setText(tr("set"));
    recover_button->setText(tr("recover"));
    endpoint->retranslate();
}

void connection_page::drive(auto_connections *loop, int mode)
{
    // Each call to drive adds another handler to the button and to the status signal, so a second
    // call would save and connect twice per press.
    connect(connect_button, &QPushButton::pressed, this, [this, loop] {
        // Saving first writes the edited endpoint to the ini file before connect_slot runs.
        save();
        loop->connect_slot();
        // The text follows auto_connect_on as it stands after connect_slot: 1 shows "stop
        // connect", any other value shows "connect".
        connect_button->setText(loop->auto_connect_on == 1
                                    ? QCoreApplication::translate("auto_connections", "stop connect")
                                    : QCoreApplication::translate("auto_connections", "connect"));
    });
    connect(loop, &auto_connections::status_sig, this, [this, mode](int of_mode, const QString &text) {
        // The loop reports status for every mode; this page shows only the status of its own mode.
        if (of_mode == mode)
            status_label->setText(text);
    });
}

void connection_page::on_table_visible_changed(bool isvisibled)
{
    // Becoming visible resets the button to "connect"; hiding leaves the text as it is.
    if (isvisibled)
        connect_button->setText(tr("connect"));
}

void connection_page::load_endpoint(const QString &tcp_ip_key, const QString &tcp_port_key, const QString &rtsp_ip_key)
{
    const QString ip_file = ip_ini_path();
    endpoint->tcp_ip->setText(read_setting(ip_file, tcp_ip_key).toString());
    endpoint->tcp_port->setText(read_setting(ip_file, tcp_port_key).toString());
    endpoint->rtsp_ip->setText(read_setting(ip_file, rtsp_ip_key).toString());
}

void connection_page::save_endpoint(const QString &tcp_ip_key, const QString &tcp_port_key, const QString &rtsp_ip_key)
{
    const QString ip_file = ip_ini_path();
    const QString tcp_ip = endpoint->tcp_ip->text();
    if (tcp_ip == QLatin1String("0.0.0.0")) {
        qDebug("tcp ip is null");
    } else {
        write_setting(ip_file, tcp_ip_key, tcp_ip);
        qDebug("set tcp ip");
    }
    const QString port = endpoint->port_text();
    if (port.isEmpty())
        qDebug("tcp port is null");
    else
        write_setting(ip_file, tcp_port_key, port);
    const QString rtsp_ip = endpoint->rtsp_ip->text();
    if (rtsp_ip == QLatin1String("0.0.0.0"))
        qDebug("rtsp ip is null");
    else
        write_setting(ip_file, rtsp_ip_key, rtsp_ip);
}

void connection_page::select_mode(int mode)
{
    state->set_connection_mode(mode);
    // The mode takes effect in the state at once and is also kept under /CONN_MODE.
    write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), mode);
}

void connection_page::paintEvent(QPaintEvent *)
{
    const QRect editor = endpoint->geometry();
    // The layout sets the editor's geometry, so the buttons are placed again at each paint. With
    // an editor whose right edge is 400 and bottom edge is 300, save goes to (405,350) and ends at
    // x 496, so connect goes to (511,350).
    save_button->move(editor.right() + 5, editor.bottom() + 50);
    connect_button->move(save_button->geometry().right() + 15, save_button->y());
    QPainter painter(this);
    // The background is scaled to fill the whole page, whatever its own aspect ratio.
    if (!background.isNull())
        painter.drawPixmap(rect(), background);
}
