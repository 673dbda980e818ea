/*
 * Turns a raw Annex-B byte stream into a list of access units. find_nals locates every start code,
 * and split walks those positions, cutting the bytes wherever a new picture's unit begins. load
 * reads a whole file, keeps the result in units, and fails when no unit carrying a slice is found.
 */
#include "annexb_reader.h"

#include <QFile>

namespace {

struct nal_position
{
    int start;   // first byte of the start code
    int payload; // first byte after it (the NAL header)
};

QVector<nal_position> find_nals(const QByteArray &s)
{
    QVector<nal_position> nals;
    const int n = s.size();
    // Scans for the three-byte pattern 00 00 01. A zero byte just before it widens start to cover
    // the four-byte form, so each cut keeps the whole start code. Skipping two bytes after a match
    // avoids re-reading its tail.
    for (int i = 0; i + 2 < n; ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            const int start = (i > 0 && s[i - 1] == 0) ? i - 1 : i;
            nals.push_back({start, i + 3});
            i += 2;
        }
    }
    return nals;
}

// NAL types 1 and 5 are the non-IDR and IDR coded slices.
bool is_picture_slice(int type) { return type == 1 || type == 5; }

} // namespace

QVector<QByteArray> annexb_reader::split(const QByteArray &stream)
{
    QVector<QByteArray> result;
    const QVector<nal_position> nals = find_nals(stream);
    // unit_start stays -1 until the first NAL, so bytes before the first start code are dropped.
    // unit_has_picture stops a delimiter or parameter set from closing a unit that holds no slice
    // yet.
    int unit_start = -1;
    bool unit_has_picture = false;
    for (const nal_position &nal : nals) {
        if (nal.payload >= stream.size())
            break;
        // The low five bits of the NAL header are nal_unit_type.
        const int type = stream[nal.payload] & 0x1f;
        // A new access unit begins with a delimiter, parameter set or SEI after a picture, or with
        // the first slice (first_mb_in_slice == 0, i.e. a leading 1 bit) of a new picture.
        bool begins_unit = false;
        if (type == 9 || type == 7 || type == 8 || type == 6)
            begins_unit = unit_has_picture;
        else if (is_picture_slice(type) && nal.payload + 1 < stream.size())
            begins_unit = unit_has_picture && (static_cast<unsigned char>(stream[nal.payload + 1]) & 0x80);
        // The first NAL only opens a unit; later NALs close the previous unit when begins_unit
        // holds.
        if (unit_start < 0) {
            unit_start = nal.start;
        } else if (begins_unit) {
            result.push_back(stream.mid(unit_start, nal.start - unit_start));
            unit_start = nal.start;
            unit_has_picture = false;
        }
        if (is_picture_slice(type))
            unit_has_picture = true;
    }
    // The tail unit is kept only if it carried a slice, so trailing parameter sets alone add
    // nothing.
    if (unit_start >= 0 && unit_has_picture)
        result.push_back(stream.mid(unit_start));
    return result;
}

bool annexb_reader::load(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    units = split(file.readAll());
    if (units.isEmpty()) {
        if (error)
            *error = QStringLiteral("%1 holds no H.264 picture (an Annex-B .h264 stream is expected)").arg(path);
        return false;
    }
    return true;
}
