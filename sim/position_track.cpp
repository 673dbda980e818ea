/*
 * Works out where the simulated vehicle is on its closed waypoint loop at a given time, and packs
 * that position into the two binary records. parse replaces the waypoints from text. at measures
 * the loop with a flat-earth distance and interpolates linearly within the leg where the distance
 * flown lands.
 */
#include "position_track.h"

#include <QStringList>
#include <QtEndian>

#include <cmath>

namespace {
// One degree of latitude is taken as 111320 m; degrees of longitude are shrunk by the cosine of
// the mean latitude.
constexpr double metres_per_degree = 111320.0;

double distance_m(const geo_point &a, const geo_point &b)
{
    const double mid_lat = (a.latitude + b.latitude) / 2.0 * M_PI / 180.0;
    // A flat approximation that holds for short legs: 0.001 degrees north is 111.32 m.
    const double north = (b.latitude - a.latitude) * metres_per_degree;
    const double east = (b.longitude - a.longitude) * metres_per_degree * std::cos(mid_lat);
    return std::hypot(north, east);
}

void append_i32(QByteArray &out, double value)
{
    // The value is rounded to the nearest integer first; even 180 degrees times 1e7 is 1.8e9,
    // which fits below the 32-bit limit of about 2.147e9.
    const qint32 v = static_cast<qint32>(std::llround(value));
    char bytes[4];
    qToLittleEndian<qint32>(v, bytes);
    out.append(bytes, 4);
}
} // namespace

bool position_track::parse(const QString &text)
{
    QVector<geo_point> parsed;
    // Empty items are skipped, so "30,120,100;" gives one point; any malformed item rejects the
    // whole text and keeps the old points.
    for (const QString &item : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList values = item.split(QLatin1Char(','));
        if (values.size() != 3)
            return false;
        bool ok[3] = {false, false, false};
        const geo_point p{values[0].trimmed().toDouble(&ok[0]), values[1].trimmed().toDouble(&ok[1]),
                          values[2].trimmed().toDouble(&ok[2])};
        if (!ok[0] || !ok[1] || !ok[2] || std::fabs(p.latitude) > 90.0 || std::fabs(p.longitude) > 180.0)
            return false;
        parsed.append(p);
    }
    if (parsed.isEmpty())
        return false;
    points = parsed;
    return true;
}

geo_point position_track::at(double seconds) const
{
    if (points.size() == 1 || speed <= 0.0)
        return points.first();
    double lap = 0.0;
    // The lap includes the closing leg from the last waypoint back to the first.
    for (int i = 0; i < points.size(); ++i)
        lap += distance_m(points[i], points[(i + 1) % points.size()]);
    if (lap <= 0.0)
        return points.first();
    // For the default track the lap is about 415 m (111.3, 96.4, 111.3 and 96.4 m legs); at 10
    // m/s, t = 15 s gives 150 m, which is 38.7 m into the second leg, so k ≈ 0.40 and the altitude
    // is about 114 m.
    double along = std::fmod(seconds * speed, lap);
    for (int i = 0; i < points.size(); ++i) {
        const geo_point &a = points[i];
        const geo_point &b = points[(i + 1) % points.size()];
        const double leg = distance_m(a, b);
        // Zero-length legs, such as repeated waypoints, are passed over so k never divides by
        // zero.
        if (along <= leg && leg > 0.0) {
            const double k = along / leg;
            return {a.latitude + (b.latitude - a.latitude) * k, a.longitude + (b.longitude - a.longitude) * k,
                    a.altitude + (b.altitude - a.altitude) * k};
        }
        along -= leg;
    }
    // This is reached only when rounding leaves along slightly above the summed legs.
    return points.first();
}

QByteArray position_record_lat_lon(const geo_point &p)
{
    QByteArray record(1, 0x0F);
    // For latitude 30.0 this writes 300000000, giving a 9-byte record.
    append_i32(record, p.latitude * 1e7);
    append_i32(record, p.longitude * 1e7);
    return record;
}

QByteArray position_record_altitude(const geo_point &p)
{
    QByteArray record(1, 0x10);
    // 114.0 m becomes 11400 cm, giving a 5-byte record.
    append_i32(record, p.altitude * 100.0);
    return record;
}
