/*
 * Lays out the endpoint editor as three label and field rows. It limits the port field to whole
 * numbers from 1 to 65535, and port_text reports only a port that passes that test.
 */
#include "ip_widget.h"

#include "IpAddressWidget.h"

#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

ip_widget::ip_widget(QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(15, 15, 15, 15);
    tcp_ip_label = new QLabel(this);
    tcp_port_label = new QLabel(this);
    rtsp_ip_label = new QLabel(this);
    tcp_ip = new IpAddressWidget(this);
    tcp_port = new QLineEdit(this);
    // TCP ports end at 65535, and 0 is no port to connect to.
    tcp_port->setValidator(new QIntValidator(1, 65535, tcp_port));
    rtsp_ip = new IpAddressWidget(this);
    grid->addWidget(tcp_ip_label, 0, 0);
    grid->addWidget(tcp_ip, 0, 1);
    grid->addWidget(tcp_port_label, 1, 0);
    grid->addWidget(tcp_port, 1, 1);
    grid->addWidget(rtsp_ip_label, 2, 0);
    grid->addWidget(rtsp_ip, 2, 1);
    retranslate();
}

void ip_widget::retranslate()
{
    tcp_ip_label->setText(tr("tcp ip:"));
    tcp_port_label->setText(tr("tcp port:"));
    rtsp_ip_label->setText(tr("rtsp ip:"));
}

QString ip_widget::port_text() const
{
    // setText bypasses the validator, so a stored "70000", an empty field or "0" all fail
    // hasAcceptableInput and give an empty text.
    return tcp_port->hasAcceptableInput() ? tcp_port->text() : QString();
}
