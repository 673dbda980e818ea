#pragma once

#include "gimbal_state.h"
#include "gimbal_wire.h"

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>

#include <map>

class QTcpSocket;

// The gimbal's command port: accepts the station's TCP connections, applies every frame with a good
// CRC to the shared state, counts and drops the rest, and sends back what the gimbal reports: the
// tracking box several times a second while tracking, and the K2Q camera's announcement.
class gimbal_command_server : public QObject
{
    Q_OBJECT

public:
    // The K2Q gimbal: its camera's identity page says "unknown", and it announces the camera itself.
    static constexpr int k2q_camera_type = camera_type_unknown;

    gimbal_command_server(gimbal_state *state, int camera_type, QObject *parent = nullptr);
    ~gimbal_command_server() override;

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const { return server.errorString(); }
    quint16 port() const { return server.serverPort(); }
    int client_count() const { return int(clients.size()); }

    // A gimbal whose port went away: stop listening and drop every client connection (the station
    // sees its socket closed and connections refused) until reopen() listens again on the same
    // endpoint. Frames already read before the close have been applied.
    void close_port();
    bool reopen();

    void set_track_report_interval(int ms) { track_timer.setInterval(ms); }

Q_SIGNALS:
    void frame_applied(const QByteArray &frame);

private:
    void accept_clients();
    void read_client(QTcpSocket *socket);
    void send_to_all(const QByteArray &bytes);
    void report_track();

    gimbal_state *state;
    int camera_type;
    QTcpServer server;
    std::map<QTcpSocket *, wire_frame_reader> clients;
    QTimer track_timer;
    QTimer announce_timer;
    QHostAddress listen_address;
    quint16 listen_port = 0;
};
