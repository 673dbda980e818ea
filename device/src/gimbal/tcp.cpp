#include <varnak/tcp.h>

#include "ping_command.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QProcess>
#include <QTcpSocket>

// One line per command frame handed to a connected socket: what a soak run compares with what the
// gimbal received. Off unless enabled (QT_LOGGING_RULES="varnak.gimbal.tx.debug=true").
Q_LOGGING_CATEGORY(gimbal_tx_log, "varnak.gimbal.tx", QtInfoMsg)

namespace {
constexpr int reconnect_interval_ms = 2000;
constexpr int write_wait_ms = 500;
} // namespace

tcp::tcp(QString ip, QString port)
    : address(std::move(ip)), port(std::move(port))
{
    is_connected = false;
    initTcpConnection();
    connect(&reconnect_timer, &QTimer::timeout, this, &tcp::timer_connect_event);
    // The first attempt is made one interval after construction, not at once: the owner usually
    // supplies the real address through reset_ip first.
    reconnect_timer.start(reconnect_interval_ms);
}

tcp::~tcp() = default;

void tcp::initTcpConnection()
{
    if (socket)
        return;
    socket = new QTcpSocket(this);
    connect(socket, &QTcpSocket::connected, this, &tcp::onTcpConnected);
    connect(socket, &QTcpSocket::disconnected, this, &tcp::OnDisconnected);
    connect(socket, &QTcpSocket::readyRead, this, &tcp::readData);
    // Control frames are tiny and latency-bound: never wait to coalesce them.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void tcp::startTcpConnected()
{
    reconnect_timer.start(reconnect_interval_ms);
}

void tcp::stopTcpConnected()
{
    reconnect_timer.stop();
    is_connected = false;
    socket->abort();
}

void tcp::setDisconnect()
{
    is_connected = false;
    socket->abort();
}

void tcp::reset_ip(QString ip, QString port_text, bool force)
{
    if (ip == address && port_text == port && !force)
        return;
    address = ip;
    port = port_text;
    // The socket stays as it is; the next tick aborts it and connects to the new endpoint.
    is_connected = false;
}

void tcp::writeData(QByteArray data)
{
    if (!is_connected)
        return;
    if (data.isEmpty())
        return;
    const qint64 written = socket->write(data);
    if (written == data.size())
        qCDebug(gimbal_tx_log, "gimbal frame written %d bytes %s", int(written), data.toHex().constData());
    socket->waitForBytesWritten(write_wait_ms);
}

bool tcp::getIsConnected()
{
    return is_connected;
}

bool tcp::QtPing(QString ip)
{
    const ping_command command = make_ping_command(ip);
    QProcess process;
    process.start(command.program, command.arguments, QIODevice::ReadWrite);
    if (!process.waitForStarted()) {
        qDebug() << "ping could not be started:" << process.errorString();
        return false;
    }
    if (!process.waitForFinished(command.wait_ms)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    const bool answered = ping_answered(process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, output);
    process.kill();
    return answered;
}

void tcp::onTcpConnected()
{
    qDebug() << "Connected!";
    is_connected = true;
    Q_EMIT link_changed(true);
}

void tcp::onTcpConnectError(QAbstractSocket::SocketError errorCode)
{
    Q_UNUSED(errorCode);
    is_connected = false;
    qDebug() << "connected error";
    Q_EMIT link_changed(false);
}

void tcp::OnDisconnected()
{
    is_connected = false;
    qDebug() << "OnDisconnected";
    Q_EMIT link_changed(false);
}

void tcp::timer_connect_event()
{
    if (is_connected)
        return;
    // Drop whatever the previous tick left half-open before trying again.
    socket->abort();
    socket->connectToHost(address, static_cast<quint16>(port.toInt()), QIODevice::ReadWrite,
                          QAbstractSocket::AnyIPProtocol);
}

void tcp::readData()
{
    qDebug() << "read data";
    const QByteArray chunk = socket->readAll();
    Q_EMIT tcpReadyRead(chunk);
}
