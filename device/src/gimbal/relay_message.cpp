/*
 * Decodes what arrives on the relay: it sorts a topic name into one of four kinds, reads a camera
 * type byte, folds binary position records into a running position and cuts recognised-object
 * groups out of a text message. The functions share no state and can be called in any order. A
 * position record overwrites only the fields of its own type, so the relay_position passed in
 * keeps whatever earlier records set in the rest.
 */
#include "relay_message.h"

#include <QDebug>
#include <QtEndian>

relay_topic_kind classify_relay_topic(const QString &topic, const QString &device_id)
{
    if (topic == QLatin1String("mqttCameraSky_") + device_id)
        return relay_topic_kind::camera_type;
    if (topic == QLatin1String("mqttCanSky_") + device_id)
        return relay_topic_kind::position;
    if (topic == QLatin1String("5gtest"))
        return relay_topic_kind::objects;
    return relay_topic_kind::other;
}

bool read_camera_type(const QByteArray &message, int &type)
{
    if (message.isEmpty())
        return false;
    // The cast to signed char makes a byte of 0xFF give -1 rather than 255.
    type = static_cast<signed char>(message.at(0));
    return true;
}

namespace {
qint32 int32_at(const QByteArray &bytes, int offset)
{
    // Reads four bytes at offset with no alignment needed, so callers must first check that offset
    // + 4 fits in the array.
    return qFromLittleEndian<qint32>(bytes.constData() + offset);
}
} // namespace

void apply_position_record(const QByteArray &record, relay_position &position)
{
    if (record.isEmpty())
        return;
    const int type = static_cast<unsigned char>(record.at(0));
    // Nine bytes are the type byte plus two int32 fields; for example, field value -338688000
    // gives latitude -33.8688.
    if (type == 0x0F && record.size() >= 9) {
        position.latitude = int32_at(record, 1) / 10000000.0;
        position.longitude = int32_at(record, 5) / 10000000.0;
    } else if (type == 0x10 && record.size() >= 5) {
        // For example, a field value of 1250 gives 12.5.
        position.altitude = int32_at(record, 1) / 100.0;
    }
}

void parse_identify_objects(const QString &text, QList<IdentifyObject *> &list)
{
    // Walking forward gives the same groups as cutting each parsed group out of the text and
    // searching again from the start (nothing before a group's "(" can hold another "("), without
    // the quadratic cost of cutting on a long message.
    int from = 0;
    for (;;) {
        const int open = text.indexOf(QLatin1Char('('), from);
        if (open < 0)
            return;
        // The search starts after the "(", so "()" yields an empty inner text, which splits into
        // one part and gives a default object.
        const int close = text.indexOf(QLatin1Char(')'), open + 1);
        if (close < 0)
            return;
        auto *object = new IdentifyObject;
        const QString inner = text.mid(open + 1, close - open - 1);
        qDebug() << inner;
        // Empty parts are kept, so "(1,,3,4,x)" still has five parts and its empty part reads as
        // 0; "(1,2,3,4,a,b)" has six parts and leaves the object at its defaults.
        const QStringList parts = inner.split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (parts.size() == 5) {
            object->left = parts.at(0).toInt(nullptr, 10);
            object->top = parts.at(1).toInt(nullptr, 10);
            object->right = parts.at(2).toInt(nullptr, 10);
            object->bottom = parts.at(3).toInt(nullptr, 10);
            object->label = parts.at(4);
        }
        list.append(object);
        // Resuming past the ")" means a ")" left over from a malformed group is never matched
        // twice.
        from = close + 1;
    }
}
