/*
 * Builds the 4G cloud connection page on the shared connection_page layout. It adds a device id
 * row to the grid and fills the endpoint editor and the id from the ip settings file. save writes
 * both back, and every show switches the station to cloud mode.
 */
#include "could_connect_widget.h"

#include "app_settings.h"
#include "station_state.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

could_connect_widget::could_connect_widget(station_state *state, QWidget *parent)
    : connection_page(QStringLiteral("/Resources/img/4g.png"), state, parent)
{
    id_label = new QLabel(this);
    device_id = new QLineEdit(this);
    device_id->setObjectName(QStringLiteral("device_id"));
    grid->addWidget(id_label, 1, 4, Qt::AlignRight);
    grid->addWidget(device_id, 1, 5, 1, 3);
    // The cloud endpoint has its own CLOUD_ keys, apart from the direct page's TAVRIN_ keys.
    load_endpoint(QStringLiteral("/CLOUD_TCP/IP"), QStringLiteral("/CLOUD_TCP/PORT"), QStringLiteral("/CLOUD_RTSP/IP"));
    device_id->setText(read_setting(ip_ini_path(), QStringLiteral("/UID")).toString());
    retranslate();
}

void could_connect_widget::retranslate()
{
    connection_page::retranslate();
    explanation->setText(tr("Input the 4g sky terminal device id number!"));
    id_label->setText(tr("id:"));
}

void could_connect_widget::save()
{
    save_endpoint(QStringLiteral("/CLOUD_TCP/IP"), QStringLiteral("/CLOUD_TCP/PORT"), QStringLiteral("/CLOUD_RTSP/IP"));
    const QString id = device_id->text().trimmed();
    // A blank or all-space id is only logged, so the stored /UID keeps its previous value.
    if (id.isEmpty())
        qDebug("uid  is null");
    else
        write_setting(ip_ini_path(), QStringLiteral("/UID"), id);
}

void could_connect_widget::showEvent(QShowEvent *event)
{
    connection_page::showEvent(event);
    // This runs on every show, after the base handler, so switching to this page always selects
    // mode 2.
    select_mode(2);
    qDebug("could_connect_widget %d", state->connection_mode());
}
