#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdio>

// Sends oneKeyGoBack() to a server of its own on loopback and checks the bytes that arrive.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTcpServer server;
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.5")))) {
        std::fprintf(stderr, "listen failed\n");
        return 2;
    }
    gimbal_settings gimbal(QStringLiteral("127.0.0.5"), QString::number(server.serverPort()));

    QElapsedTimer clock;
    clock.start();
    QTcpSocket *peer = nullptr;
    QByteArray received;
    bool sent = false;
    const QByteArray expected =
        QByteArray::fromHex("EB900A00000000000000000040880F030000000000002D9E");
    while (clock.elapsed() < 10000 && received.size() < expected.size()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!peer && server.hasPendingConnections())
            peer = server.nextPendingConnection();
        // Sends once, and only when the server holds the socket and the link is connected, since
        // the link drops writes made before then.
        if (peer && !sent && gimbal.tcp_link->getIsConnected()) {
            gimbal.oneKeyGoBack();
            sent = true;
        }
        if (peer)
            received += peer->readAll();
    }
    std::printf("received: %s\n", received.toHex(' ').constData());
    return received == expected ? 0 : 1;
}
