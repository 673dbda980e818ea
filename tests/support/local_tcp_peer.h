/*
 * A TCP listener on a loopback address whose newConnection signal runs accept_client, which makes
 * the newest connection the client and appends whatever each accepted socket later sends to one
 * shared buffer. Tests drain or inspect that buffer with take_received and peek_received, write
 * back with send and cut the link with drop_client, all acting on the latest client only.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A real TCP server on a loopback address that accepts one client at a time and collects what it
// sends. Tests use it as the gimbal's side of the link.
class local_tcp_peer : public QObject
{
    Q_OBJECT

public:
    // With port 0 the system picks a free port, which port() and port_text() report afterwards; a
    // failed listen only leaves is_listening() false.
    explicit local_tcp_peer(const QString &address = QStringLiteral("127.0.0.1"), quint16 port = 0)
    {
        connect(&server, &QTcpServer::newConnection, this, &local_tcp_peer::accept_client);
        listening = server.listen(QHostAddress(address), port);
    }

    bool is_listening() const { return listening; }
    QString port_text() const { return QString::number(server.serverPort()); }
    quint16 port() const { return server.serverPort(); }
    int accepted_count() const { return accepted; }
    bool has_client() const { return client && client->state() == QAbstractSocket::ConnectedState; }
    QTcpSocket *current_client() const { return client; }

    QByteArray take_received()
    {
        QByteArray out = received;
        received.clear();
        return out;
    }
    QByteArray peek_received() const { return received; }

    void send(const QByteArray &bytes)
    {
        if (client) {
            client->write(bytes);
            client->flush();
        }
    }

    void drop_client()
    {
        if (client)
            client->abort();
    }

    void close() { server.close(); }

private Q_SLOTS:
    void accept_client()
    {
        // Drains every pending connection; an earlier client is scheduled for deletion, and its
        // readyRead still appends to the buffer until it goes.
        while (QTcpSocket *next = server.nextPendingConnection()) {
            ++accepted;
            if (client)
                client->deleteLater();
            client = next;
            connect(next, &QTcpSocket::readyRead, this, [this, next] { received += next->readAll(); });
        }
    }

private:
    QTcpServer server;
    // QPointer turns null once the socket is deleted, so send and drop_client then do nothing.
    QPointer<QTcpSocket> client;
    QByteArray received;
    int accepted = 0;
    bool listening = false;
};
