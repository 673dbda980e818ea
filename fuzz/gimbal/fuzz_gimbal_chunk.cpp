#include "fuzz_support.h"

#include "gimbal/chunk_parser.h"

#include <cstddef>
#include <cstdint>

namespace {
bool same(const QVector<chunk_report> &a, const QVector<chunk_report> &b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].k2q_camera != b[i].k2q_camera || a[i].has_track_rect != b[i].has_track_rect
            || a[i].track_rect != b[i].track_rect)
            return false;
    }
    return true;
}
} // namespace

// Inbound TCP bytes as the link may hand them over: whole, or cut into two reads at every position.
// The frames found must not depend on where the reads fell, and the kept tail stays bounded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 512)
        return 0; // every cut is tried: keep each input quick
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    telemetry_stream whole_stream;
    const QVector<chunk_report> whole = whole_stream.feed(bytes);
    FUZZ_CHECK(whole_stream.buffered() < telemetry_stream::longest_frame);
    for (const chunk_report &r : whole) {
        if (r.has_track_rect) {
            FUZZ_CHECK(r.track_rect.left() >= 0 && r.track_rect.left() <= 255 * 128 + 255);
            FUZZ_CHECK(r.track_rect.top() >= 0 && r.track_rect.top() <= 255 * 128 + 255);
        }
    }
    for (int cut = 1; cut < bytes.size(); ++cut) {
        telemetry_stream split;
        QVector<chunk_report> found = split.feed(bytes.left(cut));
        FUZZ_CHECK(split.buffered() < telemetry_stream::longest_frame);
        found += split.feed(bytes.mid(cut));
        FUZZ_CHECK(same(found, whole));
        FUZZ_CHECK(split.buffered() == whole_stream.buffered());
    }

    // Through a station of its own (a shared one would carry a tail over from the last input).
    fuzz_station();
    gimbal_settings station{QString(), QString()};
    int boxes = 0;
    QObject::connect(&station, &gimbal_settings::trackRec_sig, [&](QRect) { ++boxes; });
    station.readData_slot(bytes);
    int expected_boxes = 0;
    bool k2q = false;
    for (const chunk_report &r : whole) {
        expected_boxes += r.has_track_rect ? 1 : 0;
        k2q = k2q || r.k2q_camera;
    }
    FUZZ_CHECK(boxes == expected_boxes);
    FUZZ_CHECK(station.gimbal_camera_type == (k2q ? 4 : 0));
    return 0;
}
