/*
 * Builds and reads the datagrams of two LAN discovery protocols and holds the address checks used
 * when a row is saved. Camera documents are JSON objects that camera_datagram wraps in the 32-byte
 * header from vsip_frame. Camera replies must pass a size limit and has_repeated_key before
 * parse_camera_reply lets Qt parse them. Board traffic uses fixed 285-byte records: board_command
 * fills a zeroed record with the flag and a code, board_write_datagram patches a full template,
 * and parse_board_record reads records back through dotted. is_dotted_quad must accept a text
 * before put_dotted or netmask_prefix splits it into numbers.
 */
#include "discovery_protocol.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace discovery {

namespace {

const char board_flag[16] = "CH9121_CFG_FLAG"; // 15 characters and the terminating zero

// Byte offsets inside the 285-byte record. The flag fills bytes 0..15, so the code byte follows at
// 16. Each address takes four bytes, so ip, gateway and mask sit back to back at 62, 66 and 70.
constexpr int board_code_offset = 16;
constexpr int board_mac_offset = 17;
constexpr int board_name_offset = 35;
constexpr int board_ip_offset = 62;
constexpr int board_gateway_offset = 66;
constexpr int board_mask_offset = 70;

// The chip's own configuration record; only the MAC and the three addresses are ours to change.
const quint8 board_write_template[board_record_size] = {
    0x43, 0x48, 0x39, 0x31, 0x32, 0x31, 0x5f, 0x43, 0x46, 0x47, 0x5f, 0x46, 0x4c, 0x41, 0x47, 0x00,
    0x01, 0x84, 0xc2, 0xe4, 0xf8, 0x02, 0x05, 0xb0, 0x6e, 0xbf, 0xc2, 0x2e, 0x52, 0xcc, 0x21, 0x21,
    0x01, 0x02, 0x03, 0x43, 0x48, 0x39, 0x31, 0x32, 0x31, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xc0, 0xa8,
    0xe9, 0xc8, 0xc0, 0xa8, 0x01, 0x01, 0xff, 0xff, 0xff, 0x00, 0x00, 0x50, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x02, 0x01, 0xb8, 0x0b, 0xc0, 0xa8,
    0x01, 0x64, 0xd0, 0x07, 0x80, 0x25, 0x00, 0x00, 0x08, 0x01, 0x04, 0x01, 0x00, 0x04, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01, 0x01, 0x00, 0x00, 0xd0, 0x07, 0xc0,
    0xa8, 0x01, 0x64, 0xe8, 0x03, 0x00, 0xc2, 0x01, 0x00, 0x08, 0x01, 0x04, 0x00, 0x00, 0x04, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // 240..284: zero
};

// A zeroed record that carries only the flag (with its terminating zero) and the code byte;
// board_read_datagram adds the MAC on top of it.
QByteArray board_command(quint8 code)
{
    QByteArray datagram(board_record_size, '\0');
    memcpy(datagram.data(), board_flag, sizeof board_flag);
    datagram[board_code_offset] = char(code);
    return datagram;
}

// Each byte is cast to quint8 first: where char is signed, a byte above 127 would otherwise print
// as a negative number, for example -64 instead of 192.
QString dotted(const QByteArray &record, int offset)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(quint8(record[offset]))
        .arg(quint8(record[offset + 1]))
        .arg(quint8(record[offset + 2]))
        .arg(quint8(record[offset + 3]));
}

// Validation comes first, so every part is a decimal 0..255 and the char cast keeps its value. On
// false the record is left untouched.
bool put_dotted(QByteArray *record, int offset, const QString &text)
{
    if (!is_dotted_quad(text))
        return false;
    const QStringList parts = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i)
        (*record)[offset + i] = char(parts[i].toUInt());
    return true;
}

// Reads the JSON string that starts at text[*pos] (the opening quote), escapes decoded; *pos ends after the
// closing quote. False when the string does not end.
bool read_json_string(const QByteArray &text, int *pos, QString *value)
{
    QByteArray raw;
    int i = *pos + 1;
    value->clear();
    while (i < text.size()) {
        const char c = text[i];
        if (c == '"') {
            *value += QString::fromUtf8(raw);
            *pos = i + 1;
            return true;
        }
        if (c != '\\') {
            raw += c;
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return false;
        const char e = text[i + 1];
        if (e == 'u') {
            if (i + 6 > text.size())
                return false;
            bool ok = false;
            const ushort unit = text.mid(i + 2, 4).toUShort(&ok, 16);
            if (!ok)
                return false;
            *value += QString::fromUtf8(raw);
            raw.clear();
            *value += QChar(unit);
            i += 6;
        } else {
            raw += e; // \" \\ \/ and the letters: equal keys stay equal, which is all that is asked here
            i += 2;
        }
    }
    return false;
}

// Qt's parser loses memory when a repeated key replaces an object or array, and any host on the LAN may send
// such a document; no camera repeats a key.
bool has_repeated_key(const QByteArray &json)
{
    QList<QSet<QString>> objects; // keys seen, per open object
    QList<bool> is_object;        // per open container
    // This is a byte scan, not a full parse: a string that is followed, after whitespace, by ':'
    // inside an object counts as a key. Example: {"a":{},"a":[]} gives true at the second "a",
    // while {"a":{"a":1}} gives false because each object keeps its own set.
    for (int i = 0; i < json.size();) {
        const char c = json[i];
        if (c == '{' || c == '[') {
            is_object.append(c == '{');
            if (c == '{')
                objects.append(QSet<QString>());
            ++i;
        } else if (c == '}' || c == ']') {
            if (is_object.isEmpty())
                return false; // unbalanced: the parser refuses it anyway
            if (is_object.takeLast())
                objects.removeLast();
            ++i;
        } else if (c == '"') {
            QString value;
            // An unterminated string ends the scan with false; fromJson then reports the error
            // itself.
            if (!read_json_string(json, &i, &value))
                return false;
            int next = i;
            while (next < json.size() && (json[next] == ' ' || json[next] == '\t' || json[next] == '\n'
                                          || json[next] == '\r'))
                ++next;
            // Only the innermost open container decides: a string inside an array that is followed
            // by ':' is not recorded as a key.
            if (next < json.size() && json[next] == ':' && !is_object.isEmpty() && is_object.last()) {
                if (objects.last().contains(value))
                    return true;
                objects.last().insert(value);
            }
        } else {
            ++i;
        }
    }
    return false;
}

quint32 dotted_value(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    quint32 value = 0;
    for (const QString &part : parts)
        value = (value << 8) | part.toUInt();
    return value;
}

} // namespace

// The header is 32 bytes: 0x20, three zeros and "VSIP", then six 4-byte fields (zero, zero,
// length, zero, length, zero). Example: 300 bytes of JSON give "012c" in both length fields.
QByteArray vsip_frame(const QByteArray &json)
{
    // Four digits hold the length of any datagram the page sends (JSON of a few hundred bytes).
    const QByteArray length = QByteArray::number(json.size() & 0xffff, 16).rightJustified(4, '0');
    const QByteArray zero4(4, '\0');
    QByteArray frame;
    frame.reserve(32 + json.size());
    frame.append('\x20').append(3, '\0').append("VSIP", 4).append(zero4).append(zero4);
    frame.append(length).append(zero4).append(length).append(zero4);
    return frame + json;
}

QJsonObject camera_search_document()
{
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("deviceDiscovery.refresh")},
                       {QStringLiteral("params"), QJsonObject{{QStringLiteral("mac"), QString()}}}};
}

// The digest from login_digest goes in as the admin password, and DhcpEnable false goes with the
// static ip, netmask and gateway. The mac sits at the top level, next to method.
QJsonObject camera_set_config_document(const QString &mac, const QString &digest, const QString &ip,
                                       const QString &netmask, const QString &gateway)
{
    const QJsonObject ipv4{{QStringLiteral("IPAddress"), ip},
                           {QStringLiteral("SubnetMask"), netmask},
                           {QStringLiteral("DefaultGateway"), gateway},
                           {QStringLiteral("DhcpEnable"), false}};
    const QJsonObject device_config{{QStringLiteral("HttpPort"), 80}, {QStringLiteral("IPv4Address"), ipv4}};
    const QJsonObject params{{QStringLiteral("userName"), QStringLiteral("admin")},
                             {QStringLiteral("password"), digest},
                             {QStringLiteral("deviceConfig"), device_config}};
    return QJsonObject{{QStringLiteral("method"), QStringLiteral("VSDiscover.setConfig")},
                       {QStringLiteral("mac"), mac},
                       {QStringLiteral("params"), params}};
}

QByteArray camera_datagram(const QJsonObject &document)
{
    return vsip_frame(QJsonDocument(document).toJson(QJsonDocument::Indented));
}

camera_reply parse_camera_reply(const QByteArray &datagram)
{
    camera_reply reply;
    // The size is checked before anything else, so an oversized datagram is never scanned or
    // parsed. kind stays ignored on every early return.
    if (datagram.size() > camera_reply_max_size)
        return reply;
    // The JSON starts at the first '{'; the header bytes before it are skipped without being
    // checked.
    const int start = datagram.indexOf('{');
    if (start < 0)
        return reply;
    const QByteArray json = datagram.mid(start);
    if (has_repeated_key(json))
        return reply;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return reply;
    const QJsonObject root = document.object();
    const QString method = root.value(QStringLiteral("method")).toString();
    const QJsonObject params = root.value(QStringLiteral("params")).toObject();
    if (method == QLatin1String("client.notifyDevInfo")) {
        const QJsonObject info = params.value(QStringLiteral("deviceInfo")).toObject();
        // Rows and login digests are kept per MAC: an answer without one has nothing to be kept under.
        reply.mac = root.value(QStringLiteral("mac")).toString();
        // reply.mac is already set at this point, but kind is still ignored.
        if (reply.mac.isEmpty())
            return reply;
        reply.kind = camera_reply::device_info;
        reply.device_type = info.value(QStringLiteral("DeviceType")).toString();
        reply.serial_no = info.value(QStringLiteral("SerialNo")).toString();
        const QJsonObject ipv4 = info.value(QStringLiteral("IPv4Address")).toObject();
        // A missing IPv4Address and one that is not an object both give false. Fields absent
        // inside it read as empty strings.
        reply.has_ipv4 = !ipv4.isEmpty();
        reply.ip = ipv4.value(QStringLiteral("IPAddress")).toString();
        reply.netmask = ipv4.value(QStringLiteral("SubnetMask")).toString();
        reply.gateway = ipv4.value(QStringLiteral("DefaultGateway")).toString();
    } else if (method == QLatin1String("client.notifyCfgChange")) {
        const QJsonValue result = params.value(QStringLiteral("result"));
        // Only a real boolean is an answer; anything else is someone else's datagram.
        if (result.isBool()) {
            reply.kind = camera_reply::config_change;
            reply.result = result.toBool();
        }
    }
    return reply;
}

QString login_digest(const QString &serial_no)
{
    // toLatin1 turns characters outside Latin-1 into '?', so such a serial is hashed in that form.
    // The hex digits are upper-cased.
    const QByteArray text = (QStringLiteral("admin:Login to ") + serial_no + QStringLiteral(":pqlaz")).toLatin1();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex()).toUpper();
}

bool parse_board_record(const QByteArray &datagram, board_record *record)
{
    // sizeof board_flag is 16, so the zero byte after the flag text must match too.
    if (datagram.size() != board_record_size || memcmp(datagram.constData(), board_flag, sizeof board_flag) != 0)
        return false;
    record->code = quint8(datagram[board_code_offset]);
    // mac keeps the raw bytes; board_mac_text turns them into text for display.
    record->mac = datagram.mid(board_mac_offset, 6);
    // The name field is zero-filled; a name shorter than 6 bytes stops at its first zero.
    const QByteArray name = datagram.mid(board_name_offset, 6);
    const int end = name.indexOf('\0');
    record->name = QString::fromLatin1(end < 0 ? name : name.left(end));
    record->ip = dotted(datagram, board_ip_offset);
    record->gateway = dotted(datagram, board_gateway_offset);
    record->netmask = dotted(datagram, board_mask_offset);
    return true;
}

QByteArray board_search_datagram()
{
    return board_command(board_search);
}

QByteArray board_read_datagram(const QByteArray &mac)
{
    QByteArray datagram = board_command(board_read);
    // left(6).leftJustified pads a short MAC with zeros and cuts a long one. replace therefore
    // swaps exactly 6 bytes, and the record stays 285 bytes.
    datagram.replace(board_mac_offset, 6, mac.left(6).leftJustified(6, '\0'));
    return datagram;
}

QByteArray board_write_datagram(const QByteArray &mac, const QString &ip, const QString &gateway,
                                 const QString &netmask)
{
    // The MAC is checked here rather than padded: replacing 6 bytes with a different length would
    // shift every later field and change the record size.
    if (mac.size() != 6)
        return {};
    // The template is copied whole and only the MAC and the three address fields are overwritten
    // below. The first address that fails yields an empty array.
    QByteArray datagram(reinterpret_cast<const char *>(board_write_template), board_record_size);
    datagram.replace(board_mac_offset, 6, mac);
    if (!put_dotted(&datagram, board_ip_offset, ip) || !put_dotted(&datagram, board_gateway_offset, gateway)
        || !put_dotted(&datagram, board_mask_offset, netmask))
        return {};
    return datagram;
}

QString board_mac_text(const QByteArray &mac)
{
    // Example: bytes 0a 05 ff 00 10 20 give "a:5:ff:0:10:20", which parse_board_mac reads back to
    // the same bytes.
    QStringList parts;
    for (const char byte : mac)
        parts << QString::number(quint8(byte), 16);
    return parts.join(QLatin1Char(':'));
}

bool parse_board_mac(const QString &text, QByteArray *mac)
{
    // Anchored at the very end: "$" alone would also accept a part followed by a line end.
    static const QRegularExpression part(QRegularExpression::anchoredPattern(QStringLiteral("[0-9A-Fa-f]{1,2}")));
    // split keeps empty parts, so an empty part, as in "::", fails the pattern below.
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return false;
    QByteArray bytes;
    for (const QString &p : parts) {
        if (!part.match(p).hasMatch())
            return false;
        // The pattern has already limited p to one or two hex digits, so the value fits in one
        // byte.
        bytes.append(char(p.toUInt(nullptr, 16)));
    }
    *mac = bytes;
    return true;
}

bool is_dotted_quad(const QString &text)
{
    // Each octet is 0..255 with no leading zero: 25[0-5], 2[0-4] and a digit, 1 and two digits, or
    // an optional 1-9 and one digit. So "01" and "256" are refused.
    static const QRegularExpression quad(QRegularExpression::anchoredPattern(
        QStringLiteral("((25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))\\.){3}(25[0-5]|2[0-4]\\d|((1\\d{2})|([1-9]?\\d)))")));
    return quad.match(text).hasMatch();
}

QString validate_addresses(const QString &ip, const QString &netmask, const QString &gateway)
{
    // The checks run in this order and only the first failure is reported. The texts are marked
    // with QT_TRANSLATE_NOOP under the ip_config_widget context and are returned untranslated.
    if (!is_dotted_quad(ip))
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "ip error"));
    if (!is_dotted_quad(netmask))
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "netMask error"));
    if (!is_dotted_quad(gateway))
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "gateway error"));
    return QStringLiteral("ok");
}

device_kind device_kind_of(const QString &device_text)
{
    // Order matters: a text that holds both "Camera" and "4G" is a camera.
    if (device_text.contains(QLatin1String("Camera")))
        return device_kind::camera;
    if (device_text.contains(QLatin1String("CH9121")) || device_text.contains(QLatin1String("B4700"))
        || device_text.contains(QLatin1String("4G")))
        return device_kind::board;
    return device_kind::none;
}

QString save_status_text(int state)
{
    // save_bad_input and any other value fall through to default.
    switch (state) {
    case save_waiting:
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "over time"));
    case save_ok:
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "save sucessful"));
    case save_refused:
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "save fail"));
    default:
        return QString();
    }
}

int netmask_prefix(const QString &netmask)
{
    if (!is_dotted_quad(netmask))
        return -1;
    const quint32 value = dotted_value(netmask);
    // Contiguous: the inverted mask plus one is a power of two.
    const quint32 host = ~value;
    if ((host & (host + 1)) != 0)
        return -1;
    int prefix = 0;
    for (quint32 v = value; v & 0x80000000u; v <<= 1)
        ++prefix;
    return prefix;
}

QString prefix_netmask(int prefix)
{
    if (prefix < 0 || prefix > 32)
        return QString();
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. Example: 24
    // shifts ~0 left by 8 to 0xFFFFFF00, which prints as 255.255.255.0.
    const quint32 value = prefix == 0 ? 0 : ~quint32(0) << (32 - prefix);
    return QStringLiteral("%1.%2.%3.%4").arg(value >> 24).arg((value >> 16) & 0xff).arg((value >> 8) & 0xff).arg(value & 0xff);
}

} // namespace discovery
