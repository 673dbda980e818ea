#pragma once

#include <varnak/identify_object.h>

#include <QByteArray>
#include <QList>
#include <QString>

// The rules for what the airborne terminal publishes over the relay. Free of Qt objects so they can
// be tested and fuzzed without a broker.

enum class relay_topic_kind
{
    other,
    camera_type, // "mqttCameraSky_" + device id
    position,    // "mqttCanSky_" + device id
    objects,     // "5gtest", shared by every device
};

// Exact topic-name comparison; the device id is appended without a separator.
relay_topic_kind classify_relay_topic(const QString &topic, const QString &device_id);

// Byte 0 as a signed 8-bit code; false for an empty message.
bool read_camera_type(const QByteArray &message, int &type);

struct relay_position
{
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
};

// Type 0x0F (9 bytes or more): latitude and longitude in 1e-7 degrees. Type 0x10 (5 bytes or more):
// altitude in centimetres. Anything else, or a record too short for its type, changes nothing.
void apply_position_record(const QByteArray &record, relay_position &position);

// Appends one new object per "(left,top,right,bottom,label)" group of the text, in order. A group
// without exactly five comma-separated parts still yields an object, with zeros and an empty label;
// a "(" without a later ")" ends the parsing. The caller owns the objects.
void parse_identify_objects(const QString &text, QList<IdentifyObject *> &list);
