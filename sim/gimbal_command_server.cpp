/*
 * Runs the TCP side of the simulated gimbal. Each accepted socket gets its own wire_frame_reader
 * in clients, and its bytes pass through that reader frame by frame into the shared gimbal_state.
 * Timers push track reports and, for the k2q type, announcements to every connected client.
 * close_port and reopen take the port away and restore it on the endpoint remembered by listen.
 */
#include "gimbal_command_server.h"

#include "gimbal_motion.h"

#include <QTcpSocket>

#include <cstdio>

gimbal_command_server::gimbal_command_server(gimbal_state *shared, int type, QObject *parent)
    : QObject(parent)
    , state(shared)
    , camera_type(type)
{
    // Track reports go out every 200 ms by default, but report_track sends nothing while tracking
    // is off.
    connect(&server, &QTcpServer::newConnection, this, &gimbal_command_server::accept_clients);
    connect(&track_timer, &QTimer::timeout, this, &gimbal_command_server::report_track);
    track_timer.start(200);
    // Only the k2q type announces, every 2 seconds, in addition to once on connect.
    if (camera_type == k2q_camera_type) {
        connect(&announce_timer, &QTimer::timeout, this, [this] { send_to_all(wire_k2q_announcement()); });
        announce_timer.start(2000);
    }
}

gimbal_command_server::~gimbal_command_server()
{
    // Disconnecting first keeps the sockets' disconnected handlers from reaching into clients
    // while members are destroyed.
    for (auto &client : clients)
        client.first->disconnect(this);
}

bool gimbal_command_server::listen(const QHostAddress &address, quint16 port)
{
    listen_address = address;
    listen_port = port;
    return server.listen(address, port);
}

void gimbal_command_server::close_port()
{
    server.close();
    // Whatever already arrived is applied first, so only bytes still in flight can be lost.
    for (auto &client : clients)
        read_client(client.first);
    // The map is copied and cleared, and each socket is disconnected from this object before
    // abort. No handler can then touch clients during the loop, and deleteLater defers each free
    // to the event loop.
    const auto open_clients = clients;
    clients.clear();
    for (auto &client : open_clients) {
        client.first->disconnect(this);
        client.first->abort();
        client.first->deleteLater();
    }
}

bool gimbal_command_server::reopen()
{
    // Already listening counts as success without a rebind, so repeated calls are harmless.
    if (server.isListening())
        return true;
    return server.listen(listen_address, listen_port);
}

void gimbal_command_server::accept_clients()
{
    while (QTcpSocket *socket = server.nextPendingConnection()) {
        // Reparenting ties each socket's lifetime to this object.
        socket->setParent(this);
        // LowDelayOption disables Nagle's algorithm, so small reports go out at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        clients.emplace(socket, wire_frame_reader());
        // On the console, so that a test sees a station come and go.
        std::printf("gimbal client connected\n");
        std::fflush(stdout);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read_client(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            std::printf("gimbal client closed\n");
            std::fflush(stdout);
            clients.erase(socket);
            socket->deleteLater();
        });
        // A new client gets the announcement at once instead of waiting up to two seconds for the
        // timer.
        if (camera_type == k2q_camera_type)
            socket->write(wire_k2q_announcement());
    }
}

void gimbal_command_server::read_client(QTcpSocket *socket)
{
    // Sockets already removed from clients, after close_port or a disconnect, are ignored.
    const auto found = clients.find(socket);
    if (found == clients.end())
        return;
    wire_frame_reader &reader = found->second;
    // The reader keeps a running count, so only the rise during this batch is added to the shared
    // state.
    const int bad_before = reader.bad_crc_frames();
    reader.feed(socket->readAll());
    for (QByteArray frame = reader.next(); !frame.isEmpty(); frame = reader.next()) {
        // Each frame takes its own clock reading, so motion is advanced up to the moment the frame
        // applies.
        const qint64 now = sim_clock_ms();
        state->update([&frame, now](gimbal_snapshot &s) { apply_gimbal_frame(s, frame, now); });
        Q_EMIT frame_applied(frame);
    }
    const int bad = reader.bad_crc_frames() - bad_before;
    if (bad > 0)
        state->update([bad](gimbal_snapshot &s) { s.bad_crc_frames += bad; });
}

void gimbal_command_server::send_to_all(const QByteArray &bytes)
{
    for (auto &client : clients)
        client.first->write(bytes);
}

void gimbal_command_server::report_track()
{
    const gimbal_snapshot s = state->snapshot();
    if (s.tracking)
        send_to_all(wire_track_report(s.track_rect));
}
