#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include "chunk_parser.h"
#include "frame_builder.h"

#include <QDebug>

namespace {
constexpr signed char main_channel = 0x0F;
constexpr signed char second_channel = 0x1F;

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
    QByteArray bytes(7, '\0');
    bytes[0] = static_cast<char>(id);
    int i = 1;
    for (int p : params)
        bytes[i++] = static_cast<char>(p & 0xFF);
    return bytes;
}

int lo(int v) { return v & 0xFF; }
int hi(int v) { return (v >> 8) & 0xFF; }
} // namespace

gimbal_settings::gimbal_settings(QString ip, QString port)
{
    tcp_link = new tcp(ip, port);
    connect(this, &gimbal_settings::writeData_sig, this, &gimbal_settings::writeData_slot);
    connect(tcp_link, &tcp::tcpReadyRead, this, &gimbal_settings::readData_slot);
}

gimbal_settings::~gimbal_settings()
{
    delete tcp_link;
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
    send_packet(payload(cmd_fix_point_zoom, {lo(dx), hi(dx), lo(dy), hi(dy)}), dest);
}

void gimbal_settings::followPlaneHead()
{
    send_packet(payload(cmd_follow_head), main_channel);
}

void gimbal_settings::imageEffectSelect(int effect)
{
    send_packet(payload(cmd_image_effect, {effect}), second_channel);
}

void gimbal_settings::oneKeyGoBack()
{
    send_packet(payload(cmd_go_back), main_channel);
}

void gimbal_settings::gimbalControl(short x, short y)
{
    send_packet(payload(cmd_gimbal_control, {lo(x), hi(x), lo(y), hi(y)}), main_channel);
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
    send_packet(payload(cmd_go_down), main_channel);
}

void gimbal_settings::cameraModeSet(signed char mode, signed char param)
{
    send_packet(payload(cmd_camera_mode, {mode, param}), main_channel);
}

void gimbal_settings::videoModeSet(signed char mode)
{
    send_packet(payload(cmd_video_mode, {mode}), main_channel);
}

void gimbal_settings::cameraZoomSet(signed char action, signed char dest)
{
    send_packet(payload(cmd_zoom, {action}), dest);
}

void gimbal_settings::cameraFocusSet(signed char action)
{
    send_packet(payload(cmd_focus, {action}), main_channel);
}

void gimbal_settings::fixPointFocus(QPoint p)
{
    send_packet(payload(cmd_fix_point_focus, {lo(p.x()), hi(p.x()), lo(p.y()), hi(p.y()), 25, 25}), main_channel);
}

void gimbal_settings::softwareTrack(unsigned short x, unsigned short y, bool on)
{
    send_packet(payload(cmd_software_track, {lo(x), hi(x), lo(y), hi(y), on ? 1 : 0}), main_channel);
}

void gimbal_settings::adjustableSet(e_axis axis, QByteArray params)
{
    // Axis ids A1..A3; an axis outside the enumeration sends the parameters without an id byte.
    QByteArray bytes;
    if (axis >= axis_x && axis <= axis_z)
        bytes.append(static_cast<char>(0xA1 + axis));
    bytes.append(params);
    send_packet(bytes, main_channel);
}

void gimbal_settings::limitSet(QByteArray limits)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(cmd_limit));
    bytes.append(limits);
    bytes.append(2, '\0');
    send_packet(bytes, main_channel);
}

void gimbal_settings::oneKeyCalculate()
{
    qDebug() << "oneKeyCalculate";
    send_packet(payload(cmd_calculate), main_channel);
}

void gimbal_settings::identifyTrack(unsigned short x1, unsigned short y1, unsigned short x2, unsigned short y2,
                                    bool on)
{
    QByteArray bytes;
    for (int b : {0x81, 0x02, 0x04, 0x19, 0x7E})
        bytes.append(static_cast<char>(b));
    bytes.append(static_cast<char>(on ? 1 : 0));
    for (unsigned short v : {x1, y1, x2, y2}) {
        const QByteArray pair = encode_7bit_pair(v);
        bytes.append(pair);
    }
    bytes.append(static_cast<char>(0xFF));
    send_packet_ex(bytes, main_channel);
}

void gimbal_settings::send_packet(QByteArray payload_bytes, signed char destination)
{
    const QByteArray frame = build_command_frame(payload_bytes, destination);
    qDebug() << "send frame" << frame.toHex(' ');
    Q_EMIT writeData_sig(frame);
}

void gimbal_settings::send_packet_ex(QByteArray payload_bytes, signed char)
{
    const QByteArray frame = build_extended_frame(payload_bytes);
    qDebug() << "send frame ex" << frame.toHex(' ');
    Q_EMIT writeData_sig(frame);
}

void gimbal_settings::writeData_slot(QByteArray frame)
{
    tcp_link->writeData(frame);
}

void gimbal_settings::readData_slot(QByteArray chunk)
{
    // Each chunk is judged on its own, exactly as the link delivered it.
    const chunk_report report = parse_gimbal_chunk(chunk);
    if (report.k2q_camera) {
        gimbal_camera_type = 4;
        qDebug() << "get camera type K2Q";
    }
    if (report.has_track_rect) {
        const QRect r = report.track_rect;
        qDebug() << "receive rec" << r.left() << r.top() << r.right() << r.bottom();
        Q_EMIT trackRec_sig(r);
    }
}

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

unsigned short gimbal_settings::crc_fly16(unsigned char *data, unsigned short length)
{
    return crc16_modbus(data, length);
}
