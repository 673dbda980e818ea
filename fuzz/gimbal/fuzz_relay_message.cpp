#include "fuzz_support.h"

#include <QtEndian>

#include <cstddef>
#include <cstdint>

namespace {
struct shown_object
{
    int left, top, right, bottom;
    QString label;
};
} // namespace

// A relay message on one of the station's topics: the first byte picks the topic, the rest is the
// message as the broker delivers it. What the station shows is checked against a plain decoding:
// little-endian records for the position, the literal group reading for recognised objects.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    gimbal_settings &station = fuzz_station();
    static bool id_set = false;
    if (!id_set) {
        station.setMqtt(QString(), QString(), QStringLiteral("F1"), false);
        id_set = true;
    }
    static const QString topics[] = {QStringLiteral("mqttCameraSky_F1"), QStringLiteral("mqttCanSky_F1"),
                                     QStringLiteral("5gtest"), QStringLiteral("mqttAction_F1")};
    const int kind = data[0] % 4;
    const QByteArray message(reinterpret_cast<const char *>(data + 1), int(size - 1));

    // The position is kept from one message to the next: a record changes only its own fields.
    static double latitude = 0.0, longitude = 0.0, altitude = 0.0;
    int positions = 0;
    int lists = 0;
    QList<shown_object> objects;
    const QMetaObject::Connection a = QObject::connect(&station, &gimbal_settings::gpsRec_sig,
                                                       [&](double lat, double lon, double alt) {
                                                           ++positions;
                                                           const unsigned char type = message.isEmpty() ? 0 : message.at(0);
                                                           const char *field = message.constData() + 1;
                                                           if (type == 0x0F && message.size() >= 9) {
                                                               latitude = qFromLittleEndian<qint32>(field) / 1e7;
                                                               longitude = qFromLittleEndian<qint32>(field + 4) / 1e7;
                                                           } else if (type == 0x10 && message.size() >= 5) {
                                                               altitude = qFromLittleEndian<qint32>(field) / 100.0;
                                                           }
                                                           FUZZ_CHECK(lat == latitude && lon == longitude && alt == altitude);
                                                       });
    const QMetaObject::Connection b =
        QObject::connect(&station, &gimbal_settings::identifyRec_sig, [&](QList<IdentifyObject *> list) {
            ++lists;
            for (const IdentifyObject *o : list)
                objects.append({o->left, o->top, o->right, o->bottom, o->label});
        });
    station.gimbal_camera_type = 0;
    station.message_arrive(message, topics[kind]);
    QCoreApplication::sendPostedEvents(); // lets the station free the lists it no longer needs
    QObject::disconnect(a);
    QObject::disconnect(b);

    FUZZ_CHECK(positions == (kind == 1 ? 1 : 0));
    FUZZ_CHECK(lists == (kind == 2 ? 1 : 0));
    if (kind == 2) {
        const QList<IdentifyObject> expected = literal_parse(QString::fromUtf8(message));
        FUZZ_CHECK(objects.size() == expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const IdentifyObject &e = expected.at(i);
            const shown_object &o = objects.at(i);
            FUZZ_CHECK(o.left == e.left && o.top == e.top && o.right == e.right && o.bottom == e.bottom
                       && o.label == e.label);
        }
    }
    if (kind == 0 && !message.isEmpty())
        FUZZ_CHECK(station.gimbal_camera_type == static_cast<signed char>(message.at(0)));
    else
        FUZZ_CHECK(station.gimbal_camera_type == 0);
    return 0;
}
