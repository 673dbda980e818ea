#include "tavrin_widget.h"

#include "app_settings.h"
#include "station_state.h"
#include "ip_widget.h"

#include <QDebug>
#include <QLabel>

tavrin_widget::tavrin_widget(station_state *state, QWidget *parent)
    : connection_page(QStringLiteral("/Resources/img/tavrin.png"), state, parent)
{
    load_endpoint(QStringLiteral("/TAVRIN_TCP/IP"), QStringLiteral("/TAVRIN_TCP/PORT"), QStringLiteral("/TAVRIN_RTSP/IP"));
    retranslate();
}

void tavrin_widget::retranslate()
{
    connection_page::retranslate();
    explanation->setText(tr("auto connect..."));
}

void tavrin_widget::save()
{
    save_endpoint(QStringLiteral("/TAVRIN_TCP/IP"), QStringLiteral("/TAVRIN_TCP/PORT"), QStringLiteral("/TAVRIN_RTSP/IP"));
    // The live endpoint is what is in effect: a field that was refused keeps the stored value, so
    // the link never goes to an address the file does not hold (0.0.0.0 would reach this PC).
    const QString ip_file = ip_ini_path();
    state->set_direct({read_setting(ip_file, QStringLiteral("/TAVRIN_TCP/IP")).toString(),
                       read_setting(ip_file, QStringLiteral("/TAVRIN_TCP/PORT")).toString(),
                       read_setting(ip_file, QStringLiteral("/TAVRIN_RTSP/IP")).toString()});
}

void tavrin_widget::showEvent(QShowEvent *event)
{
    connection_page::showEvent(event);
    select_mode(1);
    qDebug("select tavrin %d", state->connection_mode());
}
