#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The airborne terminal's simulated flight: a closed path through waypoints flown at constant speed,
// and the two position records it publishes for the station.
struct geo_point
{
    double latitude = 0.0;  // degrees
    double longitude = 0.0; // degrees
    double altitude = 0.0;  // metres
};

class position_track
{
public:
    // "lat,lon,alt;lat,lon,alt;..." in degrees and metres. Returns false (and leaves the track
    // unchanged) for text that is not such a list.
    bool parse(const QString &text);

    void set_points(const QVector<geo_point> &waypoints) { points = waypoints; }
    void set_speed(double metres_per_second) { speed = metres_per_second; }
    const QVector<geo_point> &waypoints() const { return points; }

    // Where the vehicle is after flying for this many seconds from the first waypoint; after the last
    // waypoint it flies back to the first and goes round again.
    geo_point at(double seconds) const;

private:
    QVector<geo_point> points{{30.0, 120.0, 100.0}, {30.001, 120.0, 110.0}, {30.001, 120.001, 120.0},
                              {30.0, 120.001, 110.0}};
    double speed = 10.0;
};

// Type 0x0F: latitude and longitude in 1e-7 degrees, little-endian signed 32-bit.
QByteArray position_record_lat_lon(const geo_point &p);
// Type 0x10: altitude in centimetres.
QByteArray position_record_altitude(const geo_point &p);
