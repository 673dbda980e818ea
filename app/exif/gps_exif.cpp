/*
 * Writes a GPS position into a copy of a JPEG through the EXIF library. The source's tables are
 * loaded, any GPS table there is dropped, missing tables are added empty, and six tags (latitude,
 * longitude and altitude, each with its reference) are put into a fresh GPS table before the
 * segment is laid out into the destination. Each tag is built as a node of its own, put into the
 * table and then freed. tag_photo_in_place writes into a temporary file beside the photo, which
 * replaces the photo by a rename only after a complete write.
 */
#include "gps_exif.h"

#include "exif.h"

#include <QFile>

#include <cstdio>
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <cmath>
#include <cstring>

namespace {

// Truncation toward zero that stays defined for values beyond the 32-bit range.
uint32_t truncatedMagnitude(double v)
{
    // The sign is dropped first. !(v < max) also catches NaN, which compares false: NaN yields 0,
    // and anything at or above 4294967295, infinity included, clamps to it. Example: -325.6
    // becomes 325.
    v = std::fabs(v);
    if (!(v < 4294967295.0))
        return v != v ? 0 : 4294967295u;
    return uint32_t(v);
}

int putAscii(IfdTableArray tables, uint16_t tagId, const char *text)
{
    int r = 0;
    const uint32_t count = uint32_t(strlen(text)) + 1;
    TagNodeInfo *node = newTagNode(tagId, TYPE_ASCII, count, &r);
    if (!node)
        return r;
    memcpy(node->byteData, text, count);
    // Dropping any tag with this id first means the put never meets the same id already in the GPS
    // table; the node stays the caller's and is freed either way.
    dropTagFromIfd(tables, IFD_GPS, tagId);
    r = putTagNodeInIfd(tables, IFD_GPS, node);
    freeTagNode(node);
    return r;
}

int putNumbers(IfdTableArray tables, uint16_t tagId, uint16_t type, uint32_t count, const uint32_t *values)
{
    int r = 0;
    TagNodeInfo *node = newTagNode(tagId, type, count, &r);
    if (!node)
        return r;
    // A RATIONAL value takes two slots, numerator then denominator, so three rationals copy six
    // words; other types copy one slot per value.
    memcpy(node->numData, values, (type == TYPE_RATIONAL ? 2 * count : count) * sizeof(uint32_t));
    dropTagFromIfd(tables, IFD_GPS, tagId);
    r = putTagNodeInIfd(tables, IFD_GPS, node);
    freeTagNode(node);
    return r;
}

} // namespace

void changetoSexagesimal(double x, uint32_t out[6])
{
    // Input that is not finite converts as 0. Example: -12.5 gives a = 12.5, d = 12, m = 30, mi =
    // 30 and s = 0, so out is 12/1, 30/1, 0/1000000.
    const double a = std::isfinite(x) ? std::fabs(x) : 0.0;
    const uint32_t d = truncatedMagnitude(a);
    const double m = (a - d) * 60;
    const uint32_t mi = uint32_t(m);
    const double s = (m - mi) * 60;
    out[0] = d;
    out[1] = 1;
    out[2] = mi;
    out[3] = 1;
    out[4] = truncatedMagnitude(s * 1000000);
    out[5] = 1000000;
    qDebug("changetoSexagesimal %.7f tooooo %d %d %.7f", x, int(d), int(mi), s);
}

int write_gps_exif(const QString &source, const QString &destination, double latitude, double longitude,
                   double altitude)
{
    // A position that is not a number or off the globe would only put nonsense into the photo.
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude)
        || std::fabs(latitude) > 90 || std::fabs(longitude) > 180)
        return ERR_INVALID_POINTER;

    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(destination);
    int result = 0;
    IfdTableArray tables = loadIfdTables(src.constData(), &result);

    qDebug("removeIfdTableFromIfdTableArray  %d ", removeIfdTableFromIfdTableArray(tables, IFD_GPS));

    int code = 0;
    // Adding stops at the first failure. addEmptyIfdTable then leaves the old array valid, so it
    // can still be released at the end.
    for (int type : {IFD_0TH, IFD_1ST, IFD_EXIF, IFD_GPS}) {
        if (findIfdTable(tables, type))
            continue;
        IfdTableArray grown = addEmptyIfdTable(tables, type, &result);
        if (!grown) {
            code = result;
            break;
        }
        tables = grown;
    }

    uint32_t values[6];
    if (code == 0)
        code = putAscii(tables, TAG_GPSLatitudeRef, latitude < 0 ? "S" : "N");
    if (code == 0) {
        changetoSexagesimal(latitude, values);
        code = putNumbers(tables, TAG_GPSLatitude, TYPE_RATIONAL, 3, values);
        if (code == 0)
            qDebug("write TAG_GPSLatitude  ok");
    }
    if (code == 0)
        code = putAscii(tables, TAG_GPSLongitudeRef, longitude < 0 ? "W" : "E");
    if (code == 0) {
        changetoSexagesimal(longitude, values);
        code = putNumbers(tables, TAG_GPSLongitude, TYPE_RATIONAL, 3, values);
        if (code == 0)
            qDebug("write TAG_GPSLongitude  ok");
    }
    if (code == 0) {
        // Reference 1 marks below sea level, 0 above. Example: -3.256 m gives reference 1 and
        // 325/100, so anything below a centimetre is cut off.
        values[0] = altitude < 0 ? 1 : 0;
        code = putNumbers(tables, TAG_GPSAltitudeRef, TYPE_BYTE, 1, values);
    }
    if (code == 0) {
        values[0] = truncatedMagnitude(altitude * 100);
        values[1] = 100;
        code = putNumbers(tables, TAG_GPSAltitude, TYPE_RATIONAL, 1, values);
        if (code == 0)
            qDebug("write TAG_GPSAltitude  ok");
    }
    if (code == 0) {
        code = updateExifSegmentInJPEGFile(src.constData(), dst.constData(), tables);
        if (code < 0)
            qDebug("updateExifSegmentInJPEGFile: ret=%d", code);
    }
    releaseIfdTables(tables);
    return code;
}

namespace {

// Replaces `to` with `from` in one step, so a reader sees either the old or the new photo.
bool replace_file(const QString &from, const QString &to)
{
#ifdef Q_OS_WIN
    // The QString's UTF-16 buffer serves as the wide path, which matches wchar_t on Windows.
    // REPLACE_EXISTING lets the move overwrite the photo, and WRITE_THROUGH returns only once the
    // move has reached the disk.
    return MoveFileExW(reinterpret_cast<const wchar_t *>(from.utf16()), reinterpret_cast<const wchar_t *>(to.utf16()),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
           != 0;
#else
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

} // namespace

int tag_photo_in_place(const QString &path, const gps_fix *position)
{
    if (!position)
        return 0;
    const QString temporary = path + QStringLiteral(".gps.tmp");
    if (QFile::exists(temporary) && !QFile::remove(temporary))
        return ERR_WRITE;
    const int code = write_gps_exif(path, temporary, position->latitude, position->longitude, position->altitude);
    if (code < 0) {
        QFile::remove(temporary);
        return code;
    }
    if (!replace_file(temporary, path)) {
        QFile::remove(temporary);
        return ERR_WRITE;
    }
    return code;
}
