#pragma once

#include <varnak/varnak_global.h>

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// One TCP client connection that carries gimbal frames. It keeps itself connected with a 2-second
// retry timer, sends whole frames and hands every received chunk to its owner uninterpreted.
class VARNAK_EXPORT tcp : public QObject
{
    Q_OBJECT

public:
    tcp(QString ip, QString port);
    ~tcp() override;

    void startTcpConnected();
    void stopTcpConnected();
    void setDisconnect();
    void reset_ip(QString ip, QString port, bool force);
    void writeData(QByteArray data);
    bool getIsConnected();

    // One echo request with a 10 ms reply time-out; true only when the host really answered.
    // Blocks the calling thread until the system ping has ended.
    bool QtPing(QString ip);

Q_SIGNALS:
    // The link came up (true) or went down or failed to come up (false).
    void link_changed(bool connected);
    void tcpReadyRead(QByteArray readedData);

public Q_SLOTS:
    void onTcpConnected();
    void onTcpConnectError(QAbstractSocket::SocketError errorCode);
    void OnDisconnected();
    void timer_connect_event();
    void readData();

private:
    void initTcpConnection();

    QTimer reconnect_timer;
    QTcpSocket *socket = nullptr;
    bool is_connected = false;
    QString address;
    QString port;
};
