#pragma once

#include <QWidget>

class IpAddressWidget;
class QLabel;
class QLineEdit;

// The endpoint editor of the connection pages: TCP address and port of the command link, and the
// address of the RTSP video.
class ip_widget : public QWidget
{
    Q_OBJECT

public:
    explicit ip_widget(QWidget *parent = nullptr);

    void retranslate();

    IpAddressWidget *tcp_ip = nullptr;
    QLineEdit *tcp_port = nullptr;
    IpAddressWidget *rtsp_ip = nullptr;

    // The port text when it is a usable port (1-65535), else an empty text.
    QString port_text() const;

private:
    QLabel *tcp_ip_label = nullptr;
    QLabel *tcp_port_label = nullptr;
    QLabel *rtsp_ip_label = nullptr;
};
