#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QUdpSocket;

struct discovery_options
{
    int cameras = 0;
    int boards = 0;
    // Answer every search twice, as devices do when the station has two routes to them.
    bool duplicate = false;
    // How cameras answer a setConfig: "ok", "fail" (refuse) or "silent" (never answer).
    QString save = QStringLiteral("ok");
};

// The devices that answer the "IP Config" page's searches: network cameras on the JSON multicast protocol and
// CH9121 boards on the broadcast configuration protocol. Written against the device documentation, not against
// the station's code, so the two meet only on the wire. Every write that changes an address is printed on
// standard output ("camera saved <mac> <ip>", "board write <hex>") for the tests to read.
class discovery_responder : public QObject
{
    Q_OBJECT

public:
    explicit discovery_responder(const discovery_options &options, QObject *parent = nullptr);
    bool start(QString *error);

private:
    struct camera
    {
        QString mac;
        QString serial;
        QString ip, netmask, gateway;
    };
    struct board
    {
        QByteArray mac;
        QByteArray ip, gateway, netmask; // 4 bytes each
    };

    void camera_datagrams();
    void board_datagrams();
    void send_camera(const QByteArray &json);
    void send_board(const QByteArray &record);
    QByteArray board_record(quint8 code, const board &b) const;

    discovery_options options;
    QList<camera> cameras;
    QList<board> boards;
    QUdpSocket *camera_socket = nullptr;
    QUdpSocket *board_socket = nullptr;
};
