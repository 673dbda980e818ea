/*
 * Turns gimbal commands into frames and routes them, and turns what comes back into signals. Each
 * command packs an id and its parameters into a payload, and send_packet or send_packet_ex wraps
 * the payload in a frame. writeData_sig then carries the frame to writeData_slot, which publishes
 * it on the MQTT relay or writes it to the TCP link. Bytes read from TCP pass through the
 * telemetry stream and yield the camera type and tracking rectangles; relay messages are sorted by
 * topic into camera type, position and object lists. setRelayOptions only takes effect at the next
 * setMqtt(..., true), which copies the stored login into the connection settings.
 */
#include <varnak/device_codes.h>
#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include "chunk_parser.h"
#include "frame_builder.h"
#include "identify_keeper.h"
#include "mqtt_client.h"
#include "relay_message.h"

#include <QDebug>

namespace {
// Command ids of the gimbal protocol.
enum command_id : unsigned char
{
    cmd_fix_point_zoom = 0x01,
    cmd_follow_head = 0x02,
    cmd_image_effect = 0x02,
    cmd_go_back = 0x03,
    cmd_gimbal_control = 0x04,
    cmd_start_track = 0x05,
    cmd_stop_track = 0x06,
    cmd_go_down = 0x07,
    cmd_camera_mode = 0x10,
    cmd_video_mode = 0x11,
    cmd_zoom = 0x12,
    cmd_focus = 0x13,
    cmd_fix_point_focus = 0x14,
    cmd_software_track = 0x16,
    cmd_limit = 0xA4,
    cmd_calculate = 0xF0,
};

// The id byte followed by six parameter bytes.
QByteArray payload(unsigned char id, std::initializer_list<int> params = {})
{
    // Always seven bytes, and parameters not given stay zero: payload(cmd_go_back) is 03 followed
    // by six zeros.
    QByteArray bytes(7, '\0');
    bytes[0] = static_cast<char>(id);
    int i = 1;
    for (int p : params)
        bytes[i++] = static_cast<char>(p & 0xFF);
    return bytes;
}

// lo and hi split a value low byte first: -2 gives FE FF.
int lo(int v) { return v & 0xFF; }
int hi(int v) { return (v >> 8) & 0xFF; }
} // namespace

gimbal_settings::gimbal_settings(QString ip, QString port)
{
    // Lets the object list cross threads in queued connections and be recorded by signal spies.
    qRegisterMetaType<QList<IdentifyObject *>>("QList<IdentifyObject*>");
    // The TCP link is created with the given address; reset_ip redirects it later.
    tcp_link = new tcp(ip, port);
    inbound = new telemetry_stream;
    kept_objects = new identify_keeper;
    // Frames are written through a signal, so when a sender runs in another thread, the automatic
    // connection queues the write into this object's thread.
    connect(this, &gimbal_settings::writeData_sig, this, &gimbal_settings::writeData_slot);
    connect(tcp_link, &tcp::tcpReadyRead, this, &gimbal_settings::readData_slot);
}

gimbal_settings::~gimbal_settings()
{
    // The link, the stream and the keeper are created in the constructor and freed with this
    // object.
    delete tcp_link;
    delete inbound;
    delete kept_objects;
}

void gimbal_settings::setConType(int type)
{
    con_type = type;
}

void gimbal_settings::reset_ip(QString ip, QString port, bool force)
{
    qDebug() << "reset ip";
    tcp_link->reset_ip(ip, port, force);
}

void gimbal_settings::fixPointZoom(short dx, short dy, signed char dest)
{
    qDebug("offset %d,%d", dx, dy);
    // Every two-byte value in these payloads goes low byte first through lo and hi.
    send_packet(payload(cmd_fix_point_zoom, {lo(dx), hi(dx), lo(dy), hi(dy)}), dest);
}

void gimbal_settings::followPlaneHead()
{
    send_packet(payload(cmd_follow_head), dest_main_channel);
}

void gimbal_settings::imageEffectSelect(int effect)
{
    // Unlike the other commands, this one goes to the second channel.
    send_packet(payload(cmd_image_effect, {effect}), dest_second_channel);
}

void gimbal_settings::oneKeyGoBack()
{
    send_packet(payload(cmd_go_back), dest_main_channel);
}

void gimbal_settings::gimbalControl(short x, short y)
{
    send_packet(payload(cmd_gimbal_control, {lo(x), hi(x), lo(y), hi(y)}), dest_main_channel);
}

void gimbal_settings::startTrack(QPoint p, unsigned char w, unsigned char h, signed char dest)
{
    send_packet(payload(cmd_start_track, {lo(p.x()), hi(p.x()), lo(p.y()), hi(p.y()), w, h}), dest);
}

void gimbal_settings::oneKeyTrack(signed char dest)
{
    startTrack(QPoint(4095, 4095), 51, 51, dest);
}

void gimbal_settings::stopTrack(signed char dest)
{
    send_packet(payload(cmd_stop_track), dest);
}

void gimbal_settings::oneKeyGoDown()
{
    send_packet(payload(cmd_go_down), dest_main_channel);
}

void gimbal_settings::cameraModeSet(signed char mode, signed char param)
{
    send_packet(payload(cmd_camera_mode, {mode, param}), dest_main_channel);
}

void gimbal_settings::videoModeSet(signed char mode)
{
    send_packet(payload(cmd_video_mode, {mode}), dest_main_channel);
}

void gimbal_settings::cameraZoomSet(signed char action, signed char dest)
{
    send_packet(payload(cmd_zoom, {action}), dest);
}

void gimbal_settings::cameraFocusSet(signed char action)
{
    send_packet(payload(cmd_focus, {action}), dest_main_channel);
}

void gimbal_settings::fixPointFocus(QPoint p)
{
    send_packet(payload(cmd_fix_point_focus, {lo(p.x()), hi(p.x()), lo(p.y()), hi(p.y()), 25, 25}), dest_main_channel);
}

void gimbal_settings::softwareTrack(unsigned short x, unsigned short y, bool on)
{
    // The on flag travels as a fifth parameter byte, 1 or 0.
    send_packet(payload(cmd_software_track, {lo(x), hi(x), lo(y), hi(y), on ? 1 : 0}), dest_main_channel);
}

void gimbal_settings::adjustableSet(e_axis axis, QByteArray params)
{
    // Axis ids A1..A3; an axis outside the enumeration sends the parameters without an id byte.
    QByteArray bytes;
    if (axis >= axis_x && axis <= axis_z)
        bytes.append(static_cast<char>(0xA1 + axis));
    bytes.append(params);
    send_packet(bytes, dest_main_channel);
}

void gimbal_settings::limitSet(QByteArray limits)
{
    QByteArray bytes;
    // Not padded to seven bytes like payload(): the id, the limit bytes as given, then two zero
    // bytes.
    bytes.append(static_cast<char>(cmd_limit));
    bytes.append(limits);
    bytes.append(2, '\0');
    send_packet(bytes, dest_main_channel);
}

void gimbal_settings::oneKeyCalculate()
{
    qDebug() << "oneKeyCalculate";
    send_packet(payload(cmd_calculate), dest_main_channel);
}

void gimbal_settings::identifyTrack(unsigned short x1, unsigned short y1, unsigned short x2, unsigned short y2,
                                    bool on)
{
    QByteArray bytes;
    // A fixed five-byte prefix, then the on flag, the four coordinates as 7-bit pairs and a
    // closing FF; 15 bytes in all, sent in an extended frame.
    for (int b : {0x81, 0x02, 0x04, 0x19, 0x7E})
        bytes.append(static_cast<char>(b));
    bytes.append(static_cast<char>(on ? 1 : 0));
    for (unsigned short v : {x1, y1, x2, y2}) {
        const QByteArray pair = encode_7bit_pair(v);
        bytes.append(pair);
    }
    bytes.append(static_cast<char>(0xFF));
    send_packet_ex(bytes, dest_main_channel);
}

void gimbal_settings::send_packet(QByteArray payload_bytes, signed char destination)
{
    const QByteArray frame = build_command_frame(payload_bytes, destination);
    qDebug() << "send frame" << frame.toHex(' ');
    Q_EMIT writeData_sig(frame);
}

// The destination argument is unnamed: an extended frame has no destination byte.
void gimbal_settings::send_packet_ex(QByteArray payload_bytes, signed char)
{
    const QByteArray frame = build_extended_frame(payload_bytes);
    qDebug() << "send frame ex" << frame.toHex(' ');
    Q_EMIT writeData_sig(frame);
}

void gimbal_settings::writeData_slot(QByteArray frame)
{
    // The relay is used only when it is enabled, a client exists and the connection type is 2. Any
    // other case, including enabled but no client obtained, falls back to TCP.
    if (mqtt_enabled && relay_client && con_type == 2) {
        relay_client->publish(QStringLiteral("mqttAction_") + device_id, frame, 0, false);
        return;
    }
    tcp_link->writeData(frame);
}

void gimbal_settings::setMqtt(QString host, QString port, QString id, bool enable)
{
    // Stored first: mqtt_disconnected reads mqtt_enabled to report 1 or 0.
    mqtt_enabled = enable;
    device_id = id;
    if (enable) {
        qDebug("set mqtt true %s  %d", qUtf8Printable(host), port.toInt());
        bool port_ok = false;
        // A port that is not a decimal number in 0 to 65535 becomes 0.
        const quint16 port_number = port.toUShort(&port_ok, 10);
        mqtt_connection_settings wanted;
        wanted.host = host;
        wanted.port = port_ok ? port_number : 0;
        wanted.user = relay_login.user;
        wanted.password = relay_login.password;
        wanted.tls = relay_login.tls;
        wanted.ca_file = relay_login.ca_file;
        wanted.cert_file = relay_login.cert_file;
        wanted.key_file = relay_login.key_file;
        relay_client = mqtt_client::obtain(wanted);
        // With no client, the method returns before announcing any state, and writeData_slot keeps
        // using TCP.
        if (!relay_client)
            return;
        // The operator may have moved the relay, or secured it, since the client was made.
        relay_client->reconfigure(wanted);
        // Unique connections: the connection manager enables the relay on every attempt, and a
        // doubled connection would deliver every position and object list twice.
        connect(relay_client, &mqtt_client::messageReceived, this, &gimbal_settings::message_arrive,
                Qt::UniqueConnection);
        connect(relay_client, &mqtt_client::connected, this, &gimbal_settings::mqtt_connected, Qt::UniqueConnection);
        connect(relay_client, &mqtt_client::disconnected, this, &gimbal_settings::mqtt_disconnected,
                Qt::UniqueConnection);
        // Reports 2 only when already connected; a client that is connecting or disconnected reads
        // as 1.
        Q_EMIT relay_state_changed(relay_client->state() == mqtt_client::Connected ? 2 : 1);
        if (relay_client->state() == mqtt_client::Disconnected) {
            // Only a disconnected client is told to connect; one already connecting will emit
            // connected(), and mqtt_connected then subscribes the topics.
            relay_client->connectToHost();
            qDebug("connect to host,error code %d", int(relay_client->error()));
        } else if (relay_client->state() == mqtt_client::Connected) {
            // Already up (another object, or a new device id without switching off first): the
            // connected() signal will not come again, so subscribe this object's topics now.
            subscribe_relay_topics();
        }
        return;
    }
    // Switching off always reports 0, even when no client was ever obtained.
    Q_EMIT relay_state_changed(0);
    if (!relay_client)
        return;
    relay_client->unsubscribe(QStringLiteral("mqttCameraSky_") + id);
    // Undoes, one by one, the three unique connections made when enabling.
    disconnect(relay_client, &mqtt_client::messageReceived, this, &gimbal_settings::message_arrive);
    disconnect(relay_client, &mqtt_client::connected, this, &gimbal_settings::mqtt_connected);
    disconnect(relay_client, &mqtt_client::disconnected, this, &gimbal_settings::mqtt_disconnected);
    // Also while still connecting: an attempt left running would come up without anyone listening
    // to its connected(), and the next setMqtt(..., true) would find it connected and unsubscribed.
    if (relay_client->state() != mqtt_client::Disconnected) {
        relay_client->disconnectFromHost();
        qDebug("disconnect to host");
    }
}

void gimbal_settings::setRelayOptions(const relay_options &options)
{
    relay_login = options;
}

void gimbal_settings::subscribe_relay_topics()
{
    // Called from both setMqtt and mqtt_connected; each call subscribes all three topics for the
    // current device_id.
    relay_client->subscribe(QStringLiteral("mqttCameraSky_") + device_id, 0);
    relay_client->subscribe(QStringLiteral("mqttCanSky_") + device_id, 0);
    relay_client->subscribe(QStringLiteral("5gtest"), 0);
}

void gimbal_settings::mqtt_connected()
{
    // Runs on every connected(), reconnects included, so the topics are subscribed again each
    // time.
    if (relay_client)
        subscribe_relay_topics();
    qDebug("mqtt connected!!");
    Q_EMIT relay_state_changed(2);
}

void gimbal_settings::mqtt_disconnected()
{
    qDebug("mqtt disconnected!!");
    // Reports 1 while the relay is still enabled and 0 after setMqtt(..., false).
    Q_EMIT relay_state_changed(mqtt_enabled ? 1 : 0);
}

void gimbal_settings::message_arrive(const QByteArray &message, const QString &topic)
{
    // Topics are matched against the stored device_id.
    switch (classify_relay_topic(topic, device_id)) {
    case relay_topic_kind::camera_type: {
        int type = 0;
        if (read_camera_type(message, type)) {
            gimbal_camera_type = type;
            qDebug("array : %d", type);
        }
        break;
    }
    case relay_topic_kind::position: {
        qDebug() << message.toHex(' ');
        // Seeded with the last known values and written back, so any field apply_position_record
        // leaves unchanged keeps its earlier value. gpsRec_sig fires for every position message.
        relay_position position{latitude, longitude, altitude};
        apply_position_record(message, position);
        latitude = position.latitude;
        longitude = position.longitude;
        altitude = position.altitude;
        Q_EMIT gpsRec_sig(latitude, longitude, altitude);
        break;
    }
    case relay_topic_kind::objects: {
        QList<IdentifyObject *> objects;
        mqttMsgIdentifyParse(QString::fromUtf8(message), objects);
        // An empty list is not held and gets generation 0, which skips the retirement below.
        const quint64 generation = objects.isEmpty() ? 0 : kept_objects->hold(objects);
        Q_EMIT identifyRec_sig(objects);
        if (generation != 0) {
            // Posted after the queued deliveries of this list to receivers in this thread, so when it
            // runs each of them has this list and has let go of the older ones.
            QMetaObject::invokeMethod(
                this, [this, generation] { kept_objects->retire_before(generation); }, Qt::QueuedConnection);
        }
        break;
    }
    case relay_topic_kind::other:
        break;
    }
}

void gimbal_settings::mqttMsgIdentifyParse(QString text, QList<IdentifyObject *> &list)
{
    parse_identify_objects(text, list);
}

void gimbal_settings::readData_slot(QByteArray chunk)
{
    // A read may end inside a frame or hold several: the stream keeps the unfinished tail.
    for (const chunk_report &report : inbound->feed(chunk)) {
        // Only sets K2Q and never clears it; a relay camera_type message is the only thing that
        // replaces it.
        if (report.k2q_camera) {
            gimbal_camera_type = gimbal_camera_k2q;
            qDebug() << "get camera type K2Q";
        }
        if (report.has_track_rect) {
            const QRect r = report.track_rect;
            qDebug() << "receive rec" << r.left() << r.top() << r.right() << r.bottom();
            Q_EMIT trackRec_sig(r);
        }
    }
}

// Returns the value 0 to 15 of one hex digit in either case, and -1 for any other character.
int gimbal_settings::ConvertHexChar(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Computes the same CRC the frames carry; the unsigned short parameter limits the length to 65535.
unsigned short gimbal_settings::crc_fly16(unsigned char *data, unsigned short length)
{
    return crc16_modbus(data, length);
}
