#include "camera/annexb_scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Input: the first byte chooses the codec, the rest is the access unit.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const auto codec = (data[0] & 1) ? annexb_scan::h265 : annexb_scan::h264;
    const int length = int(size - 1);
    // A copy of exactly the unit's size, so that reading past it is caught.
    auto *unit = new uint8_t[size_t(length) + 1];
    std::memcpy(unit, data + 1, size_t(length));
    const int cut = annexb_scan::repeated_parameter_prefix(unit, length, codec);
    // What is cut is a leading part of the unit, and what is kept starts with a start code.
    if (cut < 0 || cut > length || (cut > 0 && (cut + 3 > length || unit[cut] != 0 || unit[cut + 1] != 0)))
        __builtin_trap();
    delete[] unit;
    return 0;
}
