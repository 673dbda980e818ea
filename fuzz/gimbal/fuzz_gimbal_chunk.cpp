#include "fuzz_support.h"

#include "gimbal/chunk_parser.h"

#include <varnak/device_codes.h>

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

// Inbound TCP bytes as the link may hand them over: whole, one byte per read, or cut into two reads at
// every position (a few spread positions for an input longer than one frame). The frames found must not depend on where the reads fell,
// and the kept tail stays bounded.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 160)
        return 0; // a few frames with stray bytes between them; longer inputs only repeat that, slowly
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

    telemetry_stream trickle;
    QVector<chunk_report> found;
    for (int i = 0; i < bytes.size(); ++i) {
        found += trickle.feed(bytes.mid(i, 1));
        FUZZ_CHECK(trickle.buffered() < telemetry_stream::longest_frame);
    }
    FUZZ_CHECK(same(found, whole));
    FUZZ_CHECK(trickle.buffered() == whole_stream.buffered());

    // Every cut of a short input; a few spread over a longer one (all of them would make each input slow).
    const int step = bytes.size() <= telemetry_stream::longest_frame ? 1 : bytes.size() / 5;
    for (int cut = 1; cut < bytes.size(); cut += step) {
        telemetry_stream split;
        found = split.feed(bytes.left(cut));
        FUZZ_CHECK(split.buffered() < telemetry_stream::longest_frame);
        found += split.feed(bytes.mid(cut));
        FUZZ_CHECK(same(found, whole));
        FUZZ_CHECK(split.buffered() == whole_stream.buffered());
    }

    // Through the station. Zeros first complete whatever frame the last input left unfinished (no frame is
    // longer than them) and leave nothing behind, so this input starts on a clean stream.
    gimbal_settings &station = fuzz_station();
    station.readData_slot(QByteArray(telemetry_stream::longest_frame, '\0'));
    station.gimbal_camera_type = 0;
    int boxes = 0;
    QVector<QRect> shown;
    const QMetaObject::Connection counting =
        QObject::connect(&station, &gimbal_settings::trackRec_sig, [&](QRect r) { shown << r; });
    station.readData_slot(bytes);
    QObject::disconnect(counting);
    bool k2q = false;
    for (const chunk_report &r : whole) {
        if (r.has_track_rect)
            FUZZ_CHECK(boxes < shown.size() && shown.at(boxes++) == r.track_rect);
        k2q = k2q || r.k2q_camera;
    }
    FUZZ_CHECK(boxes == shown.size());
    FUZZ_CHECK(station.gimbal_camera_type == (k2q ? gimbal_camera_k2q : 0));
    return 0;
}
