#include "camera/annexb_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct unit
{
    int start;   // its start code, with the zero byte in front of it when there is one
    int payload; // its header byte
    int end;     // one past its last byte
    int type;
};

// All units of the access unit, cut at every 00 00 01 first, judged afterwards: the station's scan
// walks and judges in one pass instead.
std::vector<unit> plain_units(const uint8_t *data, int size, annexb_scan::kind codec)
{
    std::vector<unit> units;
    int from = 0;
    for (int i = 0; i + 2 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int start = (i > from && data[i - 1] == 0) ? i - 1 : i;
        if (!units.empty())
            units.back().end = start;
        if (i + 3 >= size)
            break;
        const int header = data[i + 3];
        units.push_back({start, i + 3, size, codec == annexb_scan::h264 ? (header & 0x1f) : ((header >> 1) & 0x3f)});
        from = i + 3;
        i += 2;
    }
    return units;
}

int plain_prefix(const uint8_t *data, int size, annexb_scan::kind codec)
{
    if (size < 4)
        return 0;
    auto parameter_set = [codec](int t) { return codec == annexb_scan::h264 ? (t == 7 || t == 8) : (t >= 32 && t <= 34); };
    auto slice = [codec](int t) { return codec == annexb_scan::h264 ? (t >= 1 && t <= 5) : t <= 31; };
    const std::vector<unit> units = plain_units(data, size, codec);
    if (units.empty() || units[0].start != 0)
        return 0;
    // The leading run: parameter sets, each type once.
    size_t run = 0;
    for (; run < units.size() && parameter_set(units[run].type); ++run) {
        bool seen = false;
        for (size_t j = 0; j < run; ++j)
            seen = seen || units[j].type == units[run].type;
        if (seen)
            break;
    }
    if (run > 3)
        return 0;
    if (run == 0 || run == units.size())
        return 0;
    // Every one of them repeated byte for byte (header included) before the first picture slice.
    for (size_t p = 0; p < run; ++p) {
        const unit &a = units[p];
        bool repeated = false;
        for (size_t k = run; k < units.size() && !slice(units[k].type) && !repeated; ++k) {
            const unit &b = units[k];
            repeated = parameter_set(b.type) && a.end - a.payload == b.end - b.payload
                && std::memcmp(data + a.payload, data + b.payload, size_t(a.end - a.payload)) == 0;
        }
        if (!repeated)
            return 0;
    }
    return units[run].start;
}

} // namespace

// Input: the first byte chooses the codec, the rest is the access unit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const auto codec = (data[0] & 1) ? annexb_scan::h265 : annexb_scan::h264;
    const int length = int(size - 1);
    // A copy of exactly the unit's size, so that reading past it is caught.
    auto *bytes = new uint8_t[size_t(length) + 1];
    std::memcpy(bytes, data + 1, size_t(length));
    const int cut = annexb_scan::repeated_parameter_prefix(bytes, length, codec);
    // What is cut is a leading part of the unit, and what is kept starts with a start code.
    if (cut < 0 || cut > length || (cut > 0 && (cut + 3 > length || bytes[cut] != 0 || bytes[cut + 1] != 0)))
        std::abort();
    if (cut != plain_prefix(bytes, length, codec))
        std::abort();
    delete[] bytes;
    return 0;
}
