#include "fuzz_support.h"


#include <cstddef>
#include <cstdint>

// Inbound TCP chunks exactly as the link hands them over.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    gimbal_settings &station = fuzz_station();
    station.gimbal_camera_type = 0;
    int reports = 0;
    QRect last;
    const QMetaObject::Connection c = QObject::connect(&station, &gimbal_settings::trackRec_sig, [&](QRect r) {
        ++reports;
        last = r;
    });
    const QByteArray chunk(reinterpret_cast<const char *>(data), int(size));
    station.readData_slot(chunk);
    QObject::disconnect(c);

    const bool synced = size >= 2 && data[0] == 0xEB && data[1] == 0x90;
    FUZZ_CHECK(station.gimbal_camera_type == ((synced && size > 16 && data[16] == 0x0A) ? 4 : 0));
    const bool extended = synced && size >= 4 && data[2] == 0x0C && data[3] == 0x0C;
    FUZZ_CHECK(reports == (extended ? 1 : 0));
    if (reports) {
        // Each coordinate comes from two bytes, so it is at most 255 * 128 + 255.
        FUZZ_CHECK(last.left() >= 0 && last.left() <= 255 * 128 + 255);
        FUZZ_CHECK(last.top() >= 0 && last.top() <= 255 * 128 + 255);
    }
    return 0;
}
