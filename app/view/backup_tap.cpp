#include "backup_tap.h"

#include "decode_thread.h"
#include "video_backup.h"

#include <functional>

namespace {

// Calls `visit` with the first header bytes of every NAL unit (after a 3- or 4-byte start code).
void for_each_unit(const QByteArray &annexb, const std::function<void(unsigned char, unsigned char)> &visit)
{
    const int n = annexb.size();
    const auto *b = reinterpret_cast<const unsigned char *>(annexb.constData());
    for (int i = 0; i + 3 < n; ++i) {
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            visit(b[i + 3], i + 4 < n ? b[i + 4] : 0);
            i += 2;
        }
    }
}

} // namespace

backup_tap::backup_tap(video_backup *backup_, QObject *parent)
    : QIODevice(parent)
    , backup(backup_)
{
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

int backup_tap::stream_kind(const QByteArray &annexb)
{
    int found = -1;
    for_each_unit(annexb, [&](unsigned char h0, unsigned char h1) {
        if (found >= 0 || (h0 & 0x80))
            return;
        // H.265 parameter sets: types 32-34 with layer 0 and temporal id 1 in the second byte.
        // Those first bytes (0x40, 0x42, 0x44) are no H.264 parameter set, and the H.264 SPS/PPS
        // bytes (type 7, 8) are reserved types in H.265.
        const int hevc_type = (h0 >> 1) & 0x3F;
        if (hevc_type >= 32 && hevc_type <= 34 && h1 == 0x01)
            found = 1;
        else if ((h0 & 0x1F) == 7 || (h0 & 0x1F) == 8)
            found = 0;
    });
    return found;
}

bool backup_tap::is_key(const QByteArray &annexb, int stream)
{
    bool key = false;
    for_each_unit(annexb, [&](unsigned char h0, unsigned char) {
        if (stream == 0 && (h0 & 0x1F) == 5)
            key = true;
        else if (stream == 1 && ((h0 >> 1) & 0x3F) >= 16 && ((h0 >> 1) & 0x3F) <= 21)
            key = true;
    });
    return key;
}

qint64 backup_tap::writeData(const char *data, qint64 size)
{
    const QByteArray unit(data, int(size));
    int k = kind;
    if (k < 0) {
        k = stream_kind(unit);
        if (k < 0)
            return size;  // nothing decodable can start before the first parameter set
        kind = k;
    }
    backup->record_unit(unit, decode_thread::steady_now_ns() / 1000, is_key(unit, k), k);
    return size;
}
