#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The two LAN discovery protocols of the "IP Config" page, as plain functions: building the datagrams,
// reading the answers, and the decisions taken when a row is saved. Nothing here touches a socket, so
// every rule can be checked as a table.
namespace discovery {

// Network cameras: JSON documents behind a 32-byte "VSIP" header, on a multicast group.
constexpr quint16 camera_port = 47810;
constexpr const char *camera_group = "239.255.255.251";
// Datagrams come from anyone on the LAN; a camera's answer is a few hundred bytes.
constexpr int camera_reply_max_size = 16384;

// CH9121 serial-to-Ethernet boards: fixed 285-byte records, broadcast.
constexpr quint16 board_command_port = 50000;
constexpr quint16 board_reply_port = 60000;
constexpr int board_record_size = 285;
constexpr quint8 board_write = 0x01;
constexpr quint8 board_read = 0x02;
constexpr quint8 board_search = 0x04;
constexpr quint8 board_search_answer = 0x84;
constexpr quint8 board_config_record = 0x82;

// Header + JSON text, the text's length written as four lower-case hex digits twice.
QByteArray vsip_frame(const QByteArray &json);
QJsonObject camera_search_document();
QJsonObject camera_set_config_document(const QString &mac, const QString &digest, const QString &ip,
                                       const QString &netmask, const QString &gateway);
// The document as the cameras expect it on the wire: indented JSON behind the header.
QByteArray camera_datagram(const QJsonObject &document);

struct camera_reply
{
    enum kind_t { ignored, device_info, config_change };
    kind_t kind = ignored;
    // device_info
    QString mac;
    QString device_type;
    QString serial_no;
    bool has_ipv4 = false; // IPv4Address present and not empty
    QString ip;
    QString netmask;
    QString gateway;
    // config_change
    bool result = false;
};
camera_reply parse_camera_reply(const QByteArray &datagram);

// Upper-case hex MD5 of "admin:Login to <serial>:pqlaz": the password a camera accepts for a setConfig.
QString login_digest(const QString &serial_no);

struct board_record
{
    quint8 code = 0;
    QByteArray mac; // 6 bytes
    QString name;   // first 6 bytes of the module name
    QString ip;
    QString netmask;
    QString gateway;
};
// False for anything but exactly 285 bytes beginning with the flag text.
bool parse_board_record(const QByteArray &datagram, board_record *record);
QByteArray board_search_datagram();
QByteArray board_read_datagram(const QByteArray &mac);
// The write template with the MAC (6 bytes) and the three addresses filled in; empty when an address is not
// a dotted quad or the MAC is not 6 bytes.
QByteArray board_write_datagram(const QByteArray &mac, const QString &ip, const QString &gateway,
                                 const QString &netmask);
// Lower-case hex without leading zeros, joined by ':' (0x05 shows as "5").
QString board_mac_text(const QByteArray &mac);
// Six ':'-separated parts of one or two hex digits each; false otherwise.
bool parse_board_mac(const QString &text, QByteArray *mac);

bool is_dotted_quad(const QString &text);
// "ok", or the first of "ip error", "netMask error", "gateway error".
QString validate_addresses(const QString &ip, const QString &netmask, const QString &gateway);

enum class device_kind { none, camera, board };
// By the DEVICE text: "Camera" first, then "CH9121", "B4700" or "4G"; case-sensitive.
device_kind device_kind_of(const QString &device_text);

// Save states: waiting, saved, refused by the device, refused here (bad input).
enum save_state { save_waiting = -1, save_ok = 0, save_refused = 1, save_bad_input = 2 };
// The status line after a save; a null string leaves the line as it is.
QString save_status_text(int state);

// Prefix length of a contiguous netmask ("255.255.255.0" gives 24), -1 for anything else.
int netmask_prefix(const QString &netmask);
QString prefix_netmask(int prefix);

} // namespace discovery
