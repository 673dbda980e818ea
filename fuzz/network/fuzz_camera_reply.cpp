#include "discovery_protocol.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

#include "../fuzz_check.h"

namespace {

// The answer a camera would send for what was read, built with Qt's own JSON writer.
QByteArray rebuilt(const discovery::camera_reply &reply)
{
    QJsonObject root;
    QJsonObject params;
    if (reply.kind == discovery::camera_reply::device_info) {
        root.insert(QStringLiteral("method"), QStringLiteral("client.notifyDevInfo"));
        root.insert(QStringLiteral("mac"), reply.mac);
        QJsonObject info{{QStringLiteral("DeviceType"), reply.device_type},
                         {QStringLiteral("SerialNo"), reply.serial_no}};
        if (reply.has_ipv4)
            info.insert(QStringLiteral("IPv4Address"),
                        QJsonObject{{QStringLiteral("IPAddress"), reply.ip},
                                    {QStringLiteral("SubnetMask"), reply.netmask},
                                    {QStringLiteral("DefaultGateway"), reply.gateway}});
        params.insert(QStringLiteral("deviceInfo"), info);
    } else {
        root.insert(QStringLiteral("method"), QStringLiteral("client.notifyCfgChange"));
        params.insert(QStringLiteral("result"), reply.result);
    }
    root.insert(QStringLiteral("params"), params);
    return discovery::vsip_frame(QJsonDocument(root).toJson(QJsonDocument::Compact));
}

} // namespace

// Any datagram on the camera port: whatever it holds, reading it must not crash. An answer that was read as a
// device gives a usable login digest, and what was read, written out again as a camera would send it, reads
// back the same.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const discovery::camera_reply reply = discovery::parse_camera_reply(datagram);
    if (reply.kind == discovery::camera_reply::ignored) {
        FUZZ_CHECK(!reply.has_ipv4 && !reply.result);
        return 0;
    }
    if (reply.kind == discovery::camera_reply::device_info) {
        FUZZ_CHECK(!reply.mac.isEmpty());
        const QString digest = discovery::login_digest(reply.serial_no);
        FUZZ_CHECK(digest.size() == 32 && digest == digest.toUpper());
    }
    const QByteArray again_datagram = rebuilt(reply);
    if (again_datagram.size() > discovery::camera_reply_max_size)
        return 0; // more than a camera's answer: the reader refuses it by design
    const discovery::camera_reply again = discovery::parse_camera_reply(again_datagram);
    FUZZ_CHECK(again.kind == reply.kind && again.result == reply.result && again.mac == reply.mac);
    FUZZ_CHECK(again.device_type == reply.device_type && again.serial_no == reply.serial_no);
    FUZZ_CHECK(again.ip == reply.ip && again.netmask == reply.netmask && again.gateway == reply.gateway);
    FUZZ_CHECK(again.has_ipv4 == reply.has_ipv4);
    return 0;
}
