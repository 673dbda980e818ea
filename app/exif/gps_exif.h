#ifndef TERVANE_EXIF_GPS_EXIF_H
#define TERVANE_EXIF_GPS_EXIF_H

#include <QString>

#include <cstdint>

// Degrees, minutes and seconds as three rationals: out[0]/out[1] degrees, out[2]/out[3] minutes,
// out[4]/out[5] seconds (in millionths). The sign is not part of the result: the hemisphere goes
// into the reference tag, so a negative angle converts as its magnitude.
void changetoSexagesimal(double x, uint32_t out[6]);

// Replaces the GPS block of the photo `source` with the given position and writes the result to
// `destination`. Latitude and longitude in decimal degrees (south and west negative), altitude in
// metres above sea level (negative below). Returns 1 on success, else a negative code from exif.h;
// ERR_INVALID_POINTER when the position is not a number or out of range (nothing is written then).
int write_gps_exif(const QString &source, const QString &destination, double latitude, double longitude,
                   double altitude);

// A position that has arrived from the aircraft.
struct gps_fix {
    double latitude;
    double longitude;
    double altitude;
};

// Tags the photo at `path` in place without putting it at risk: the tagged copy is written to
// `path` + ".gps.tmp" beside it (a stale one left by a crash is removed first) and renamed over the
// photo only when it was written completely; on any failure the temporary file goes and the photo
// stays as it was. Without a position (none has arrived yet) nothing is written and 0 is returned,
// rather than tagging the photo with 0° N 0° E. Else 1 on success or a negative code.
int tag_photo_in_place(const QString &path, const gps_fix *position);

#endif
