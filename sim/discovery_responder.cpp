/*
 * Simulates two kinds of discoverable devices on separate UDP sockets. Camera traffic arrives on a
 * multicast group as a 32-byte header followed by JSON. A search gets one notifyDevInfo answer per
 * camera, and a setConfig may rewrite one camera's addresses after a login check. Board traffic
 * arrives as fixed 285-byte records that begin with a flag: a search gets a short record per
 * board, a read gets a full record, and a write stores new addresses. Both device lists are built
 * once in the constructor, and start must succeed before any datagram is handled.
 */
#include "discovery_responder.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <cstdio>

namespace {

const QHostAddress camera_group(QStringLiteral("239.255.255.251"));
constexpr quint16 camera_port = 47810;
constexpr quint16 board_listen_port = 50000;
constexpr quint16 board_answer_port = 60000;
// The explicit length keeps the trailing NUL as the sixteenth byte, which the C-string constructor
// would stop at.
const QByteArray board_flag("CH9121_CFG_FLAG\0", 16);

// Byte 0 is 0x20 and the tag sits at offset 4. The body length, in lowercase hex padded to four
// digits, is written twice, at 16 and at 24. For a 300-byte body both copies read "012c".
QByteArray framed(const QByteArray &json)
{
    const QByteArray digits = QByteArray::number(json.size(), 16).rightJustified(4, '0');
    QByteArray header(32, '\0');
    header[0] = 0x20;
    header.replace(4, 4, "VSIP");
    header.replace(16, 4, digits);
    header.replace(24, 4, digits);
    return header + json;
}

QByteArray quad(int a, int b, int c, int d)
{
    QByteArray bytes;
    bytes.append(char(a)).append(char(b)).append(char(c)).append(char(d));
    return bytes;
}

// Flushing after each line lets a process reading standard output through a pipe see the line at
// once.
void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

discovery_responder::discovery_responder(const discovery_options &opts, QObject *parent)
    : QObject(parent)
    , options(opts)
{
    // Camera i, counting from 0, gets MAC suffix i+1 in two uppercase hex digits, serial SIMCAM
    // plus i+1 padded to four digits, and address 10.77.4.(101+i). For i = 10 that is :0B,
    // SIMCAM0011 and 10.77.4.111. Boards get a six-byte MAC ending in byte i+1 and address
    // 10.77.4.(201+i).
    for (int i = 0; i < options.cameras; ++i)
        cameras.append({QStringLiteral("00:E0:4C:0C:00:%1").arg(i + 1, 2, 16, QLatin1Char('0')).toUpper(),
                        QStringLiteral("SIMCAM%1").arg(i + 1, 4, 10, QLatin1Char('0')),
                        QStringLiteral("10.77.4.%1").arg(101 + i), QStringLiteral("255.255.255.0"),
                        QStringLiteral("10.77.4.1")});
    // Board MACs hold bytes below 16, which the station shows with one digit.
    for (int i = 0; i < options.boards; ++i)
        boards.append({QByteArray::fromHex("020a05000b") + char(i + 1), quad(10, 77, 4, 201 + i), quad(10, 77, 4, 1),
                       quad(255, 255, 255, 0)});
}

bool discovery_responder::start(QString *error)
{
    // These flags let another socket on this host bind the same port as well.
    const auto mode = QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint;
    // Both sockets are children of this object and are freed with it. error is written without a
    // null check, so callers must pass one.
    camera_socket = new QUdpSocket(this);
    if (!camera_socket->bind(QHostAddress::AnyIPv4, camera_port, mode)
        || !camera_socket->joinMulticastGroup(camera_group)) {
        *error = QStringLiteral("discovery cameras: ") + camera_socket->errorString();
        return false;
    }
    connect(camera_socket, &QUdpSocket::readyRead, this, &discovery_responder::camera_datagrams);
    board_socket = new QUdpSocket(this);
    if (!board_socket->bind(QHostAddress::AnyIPv4, board_listen_port, mode)) {
        *error = QStringLiteral("discovery boards: ") + board_socket->errorString();
        return false;
    }
    connect(board_socket, &QUdpSocket::readyRead, this, &discovery_responder::board_datagrams);
    return true;
}

void discovery_responder::send_camera(const QByteArray &json)
{
    // Answers go to the group rather than back to the sender, so this socket receives them too.
    // That is why camera_datagrams skips client.* methods.
    camera_socket->writeDatagram(framed(json), camera_group, camera_port);
}

void discovery_responder::send_board(const QByteArray &record)
{
    // Answers are broadcast to a port other than the listen port, so they never loop back into
    // board_datagrams.
    board_socket->writeDatagram(record, QHostAddress::Broadcast, board_answer_port);
}

void discovery_responder::camera_datagrams()
{
    while (camera_socket->hasPendingDatagrams()) {
        const QByteArray data = camera_socket->receiveDatagram().data();
        // Datagrams shorter than a header or lacking the tag are ignored without a log line.
        if (data.size() < 32 || data.mid(4, 4) != "VSIP")
            continue;
        const QByteArray body = data.mid(32);
        // The device checks both copies of the length against what arrived.
        const QByteArray digits = QByteArray::number(body.size(), 16).rightJustified(4, '0');
        // Invalid JSON yields an empty object, so method is empty and no branch below matches.
        const QJsonObject message = QJsonDocument::fromJson(body).object();
        const QString method = message.value(QStringLiteral("method")).toString();
        if (method.startsWith(QLatin1String("client.")))
            continue; // our own answers, looped back
        if (data.mid(16, 4) != digits || data.mid(24, 4) != digits) {
            say(QStringLiteral("camera bad header %1").arg(QString::fromLatin1(data.left(32).toHex())));
            continue;
        }
        if (method == QLatin1String("deviceDiscovery.refresh")) {
            say(QStringLiteral("camera search"));
            // Each camera answers once, or twice in a row when duplicate is set.
            for (const camera &c : std::as_const(cameras)) {
                const QJsonObject ipv4{{QStringLiteral("IPAddress"), c.ip},
                                       {QStringLiteral("SubnetMask"), c.netmask},
                                       {QStringLiteral("DefaultGateway"), c.gateway}};
                const QJsonObject info{{QStringLiteral("DeviceType"), QStringLiteral("IPCamera")},
                                       {QStringLiteral("SerialNo"), c.serial},
                                       {QStringLiteral("IPv4Address"), ipv4}};
                const QJsonObject answer{{QStringLiteral("method"), QStringLiteral("client.notifyDevInfo")},
                                         {QStringLiteral("mac"), c.mac},
                                         {QStringLiteral("params"), QJsonObject{{QStringLiteral("deviceInfo"), info}}}};
                const QByteArray json = QJsonDocument(answer).toJson(QJsonDocument::Compact);
                for (int n = 0; n < (options.duplicate ? 2 : 1); ++n)
                    send_camera(json);
            }
        } else if (method == QLatin1String("VSDiscover.setConfig")) {
            // Only the camera whose MAC string matches exactly, case included, is touched. An
            // unknown MAC gets neither a log line nor an answer.
            const QString mac = message.value(QStringLiteral("mac")).toString();
            const QJsonObject params = message.value(QStringLiteral("params")).toObject();
            const QJsonObject config = params.value(QStringLiteral("deviceConfig")).toObject();
            const QJsonObject ipv4 = config.value(QStringLiteral("IPv4Address")).toObject();
            for (camera &c : cameras) {
                if (c.mac != mac)
                    continue;
                // The expected password is the uppercase hex MD5 of a Latin-1 string built from
                // this camera's serial.
                const QString expected = QString::fromLatin1(
                    QCryptographicHash::hash(QStringLiteral("admin:Login to %1:pqlaz").arg(c.serial).toLatin1(),
                                             QCryptographicHash::Md5)
                        .toHex()
                        .toUpper());
                const bool login = params.value(QStringLiteral("userName")).toString() == QLatin1String("admin")
                                   && params.value(QStringLiteral("password")).toString() == expected;
                // A write is accepted only when the login passes, save is "ok", HttpPort is 80 and
                // DhcpEnable is present as the boolean false. With save set to "fail", a correct
                // login is reported as refused.
                const bool accept = login && options.save == QLatin1String("ok")
                                    && config.value(QStringLiteral("HttpPort")).toInt() == 80
                                    && ipv4.value(QStringLiteral("DhcpEnable")).isBool()
                                    && !ipv4.value(QStringLiteral("DhcpEnable")).toBool();
                // Address fields missing from the request become empty strings.
                if (accept) {
                    c.ip = ipv4.value(QStringLiteral("IPAddress")).toString();
                    c.netmask = ipv4.value(QStringLiteral("SubnetMask")).toString();
                    c.gateway = ipv4.value(QStringLiteral("DefaultGateway")).toString();
                }
                say(QStringLiteral("camera %1 %2 %3 %4 %5")
                        .arg(accept ? QStringLiteral("saved") : login ? QStringLiteral("refused")
                                                                      : QStringLiteral("bad-login"),
                             mac, ipv4.value(QStringLiteral("IPAddress")).toString(),
                             ipv4.value(QStringLiteral("SubnetMask")).toString(),
                             ipv4.value(QStringLiteral("DefaultGateway")).toString()));
                // In silent mode the outcome is still logged, but no notifyCfgChange is sent.
                if (options.save == QLatin1String("silent"))
                    break;
                const QJsonObject answer{{QStringLiteral("method"), QStringLiteral("client.notifyCfgChange")},
                                         {QStringLiteral("mac"), mac},
                                         {QStringLiteral("params"), QJsonObject{{QStringLiteral("result"), accept}}}};
                send_camera(QJsonDocument(answer).toJson(QJsonDocument::Compact));
                break;
            }
        }
    }
}

// Builds a 285-byte record holding the flag, the code at 16 and the MAC at 17. Only code 0x82
// fills the name at 35 and the address, gateway and mask at 62, 66 and 70; every other code leaves
// those bytes zero.
QByteArray discovery_responder::board_record(quint8 code, const board &b) const
{
    QByteArray record(285, '\0');
    record.replace(0, 16, board_flag);
    record[16] = char(code);
    record.replace(17, 6, b.mac);
    if (code == 0x82) {
        record.replace(35, 7, QByteArray("CH9121 "));
        record.replace(62, 4, b.ip);
        record.replace(66, 4, b.gateway);
        record.replace(70, 4, b.netmask);
    }
    return record;
}

void discovery_responder::board_datagrams()
{
    while (board_socket->hasPendingDatagrams()) {
        const QByteArray data = board_socket->receiveDatagram().data();
        // Anything that is not exactly 285 bytes and does not start with the flag is ignored.
        if (data.size() != 285 || !data.startsWith(board_flag))
            continue;
        const quint8 code = quint8(data[16]);
        const QByteArray mac = data.mid(17, 6);
        // Code 0x04 is answered for every board, whatever MAC the request carries.
        if (code == 0x04) {
            say(QStringLiteral("board search"));
            for (const board &b : std::as_const(boards))
                send_board(board_record(0x84, b));
            continue;
        }
        // Codes 0x02 and 0x01 act only on a board whose MAC equals bytes 17 to 22. 0x02 sends the
        // full record back. 0x01 copies the address, gateway and mask from the same offsets the
        // full record uses, and logs the whole write in hex.
        for (board &b : boards) {
            if (b.mac != mac)
                continue;
            if (code == 0x02) {
                for (int n = 0; n < (options.duplicate ? 2 : 1); ++n)
                    send_board(board_record(0x82, b));
            } else if (code == 0x01) {
                b.ip = data.mid(62, 4);
                b.gateway = data.mid(66, 4);
                b.netmask = data.mid(70, 4);
                say(QStringLiteral("board write %1").arg(QString::fromLatin1(data.toHex())));
            }
        }
        // A write whose MAC matches no board is logged separately; a read with an unknown MAC
        // passes silently.
        if (code == 0x01 && std::none_of(boards.cbegin(), boards.cend(), [&](const board &b) { return b.mac == mac; }))
            say(QStringLiteral("board write to unknown %1").arg(QString::fromLatin1(mac.toHex())));
    }
}
