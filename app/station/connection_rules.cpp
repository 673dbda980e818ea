/*
 * Pure functions behind the connection logic. They map identity answers to a camera type code,
 * turn a mode and type into RTSP URLs from fixed templates, check a relay id for hex digits, and
 * mask URL passwords for logging. A type missing from a mode's template list yields no URLs, and
 * so no video in that mode.
 */
#include "connection_rules.h"

#include <varnak/device_codes.h>

#include <QRegularExpression>

int camera_type_from_ids(const QString &chip_id, const QString &device_id)
{
    // The chip id is tested first and wins over any device id. A JQV or JWF device id is then
    // refined by model: "JWF-J7T4D" gives camera_type_dual_j7t4d, and "JQV" alone gives
    // camera_type_single.
    if (chip_id.contains(QLatin1String("HI3556")))
        return camera_type_hi3556;
    if (device_id.contains(QLatin1String("JQV")) || device_id.contains(QLatin1String("JWF"))) {
        if (device_id.contains(QLatin1String("J7T4D")))
            return camera_type_dual_j7t4d;
        if (device_id.contains(QLatin1String("JXRM")))
            return camera_type_dual_jxrm;
        return camera_type_single;
    }
    if (device_id.contains(QLatin1String("B4700")))
        return camera_type_b4700;
    if (device_id.contains(QLatin1String("unknown")))
        return camera_type_unknown;
    // Everything unmatched falls to camera_type_other, including two empty answers.
    return camera_type_other;
}

namespace {

QStringList direct_templates(int type)
{
    switch (type) {
    case camera_type_single:
        return {QStringLiteral("rtsp://admin:pqlaz@%1:554/cam/realmonitor?channel=1&subtype=2")};
    case camera_type_dual_j7t4d:
        return {QStringLiteral("rtsp://admin:pqlaz@%1:554/cam/realmonitor?channel=1&subtype=1"),
                QStringLiteral("rtsp://admin:pqlaz@%1:554/cam/realmonitor?channel=1&subtype=2")};
    case camera_type_b4700:
        return {QStringLiteral("rtsp://%1:554/live")};
    case camera_type_unknown:
        return {QStringLiteral("rtsp://%1:554/ch1/sub/av_stream")};
    case camera_type_other:
        return {QStringLiteral("rtsp://%1:554/user=admin&password=&channel=1&stream=0.sdp?")};
    case camera_type_hi3556:
        return {QStringLiteral("rtsp://%1:554/livestream/12")};
    case camera_type_dual_jxrm:
        return {QStringLiteral("rtsp://admin:pqlaz@%1:554/cam/realmonitor?channel=1&subtype=1&proto=Private3"),
                QStringLiteral("rtsp://admin:pqlaz@%1:554/cam/realmonitor?channel=2&subtype=1&proto=Private3")};
    default:
        return {};
    }
}

QStringList cloud_templates(int type)
{
    switch (type) {
    case camera_type_single:
        return {QStringLiteral("rtsp://%1/0x%2/subtype=2")};
    case camera_type_dual_j7t4d:
        return {QStringLiteral("rtsp://%1/0x%2/subtype=1"), QStringLiteral("rtsp://%1/0x%2/subtype=2")};
    case camera_type_b4700:
    case camera_type_unknown:
        return {QStringLiteral("rtsp://%1/0x%2")};
    // camera_type_hi3556, camera_type_dual_jxrm, camera_type_other and any other type have no
    // cloud video.
    default:
        return {};
    }
}

} // namespace

QStringList video_urls(int mode, int type, const QString &address, const QString &device_id)
{
    // Any mode but 1 or 2 gives no templates and so no URLs.
    const QStringList templates = mode == 1 ? direct_templates(type) : mode == 2 ? cloud_templates(type) : QStringList();
    QStringList urls;
    for (const QString &pattern : templates) {
        // One substitution pass: text put in for %1 is never scanned for %2 again.
        urls << (pattern.contains(QLatin1String("%2")) ? pattern.arg(address, device_id) : pattern.arg(address));
    }
    return urls;
}

bool is_hex_device_id(const QString &device_id)
{
    if (device_id.isEmpty())
        return false;
    // Only ASCII 0-9, a-f and A-F pass, so "0x1F" fails on its 'x'; the template adds the prefix
    // itself.
    for (const QChar c : device_id) {
        const bool hex = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
                         || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
        if (!hex)
            return false;
    }
    return true;
}

QString url_for_log(const QString &url)
{
    static const QRegularExpression password(QStringLiteral("(://[^/@:\\s]*:)[^@/\\s]*@"));
    return QString(url).replace(password, QStringLiteral("\\1***@"));
}
