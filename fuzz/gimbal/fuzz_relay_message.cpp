#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

// A relay message on one of the station's topics: the first byte picks the topic, the rest is the
// message as the broker delivers it.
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
    const QString &topic = topics[data[0] % 4];
    const QByteArray message(reinterpret_cast<const char *>(data + 1), int(size - 1));

    int positions = 0;
    int lists = 0;
    const QMetaObject::Connection a =
        QObject::connect(&station, &gimbal_settings::gpsRec_sig, [&](double, double, double) { ++positions; });
    const QMetaObject::Connection b =
        QObject::connect(&station, &gimbal_settings::identifyRec_sig, [&](QList<IdentifyObject *>) { ++lists; });
    station.gimbal_camera_type = 0;
    station.message_arrive(message, topic);
    QCoreApplication::sendPostedEvents(); // lets the station free the lists it no longer needs
    QObject::disconnect(a);
    QObject::disconnect(b);

    FUZZ_CHECK(positions == (data[0] % 4 == 1 ? 1 : 0));
    FUZZ_CHECK(lists == (data[0] % 4 == 2 ? 1 : 0));
    if (data[0] % 4 == 0 && !message.isEmpty())
        FUZZ_CHECK(station.gimbal_camera_type == static_cast<signed char>(message.at(0)));
    else
        FUZZ_CHECK(station.gimbal_camera_type == 0);
    return 0;
}
