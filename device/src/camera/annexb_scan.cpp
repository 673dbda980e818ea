#include "camera/annexb_scan.h"

#include <cstring>

namespace {

struct nal
{
    int start = 0;   // first byte of its start code (a leading zero byte included)
    int payload = 0; // its header byte
    int end = 0;     // one past its last byte: the next start code, or the end of the unit
};

// Finds the first start code at or after from; false when there is none.
bool next_start(const uint8_t *data, int size, int from, int *start, int *payload)
{
    for (int i = from; i + 2 < size; ++i) {
        if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
            *start = (i > from && data[i - 1] == 0) ? i - 1 : i;
            *payload = i + 3;
            return true;
        }
    }
    return false;
}

// Walks the units one at a time; the end of each is only known once the next one is found.
class nal_walker
{
public:
    nal_walker(const uint8_t *data, int size)
        : data(data), size(size)
    {
        found = next_start(data, size, 0, &pending_start, &pending_payload);
    }

    bool next(nal *out)
    {
        if (!found || pending_payload >= size)
            return false;
        out->start = pending_start;
        out->payload = pending_payload;
        found = next_start(data, size, pending_payload, &pending_start, &pending_payload);
        out->end = found ? pending_start : size;
        return true;
    }

private:
    const uint8_t *data;
    int size;
    bool found = false;
    int pending_start = 0;
    int pending_payload = 0;
};

int type_of(const uint8_t *data, const nal &n, annexb_scan::kind codec)
{
    return codec == annexb_scan::h264 ? (data[n.payload] & 0x1f) : ((data[n.payload] >> 1) & 0x3f);
}

bool is_parameter_set(int type, annexb_scan::kind codec)
{
    return codec == annexb_scan::h264 ? (type == 7 || type == 8) : (type >= 32 && type <= 34);
}

bool is_slice(int type, annexb_scan::kind codec)
{
    return codec == annexb_scan::h264 ? (type >= 1 && type <= 5) : (type <= 31);
}

bool same_payload(const uint8_t *data, const nal &a, const nal &b)
{
    const int length = a.end - a.payload;
    return length == b.end - b.payload && std::memcmp(data + a.payload, data + b.payload, size_t(length)) == 0;
}

} // namespace

int annexb_scan::repeated_parameter_prefix(const uint8_t *data, int size, kind codec)
{
    if (!data || size < 4)
        return 0;
    // One of each parameter set type at most (H.265 has three).
    constexpr int most = 3;
    nal prefix[most];
    int count = 0;
    nal_walker walker(data, size);
    nal current;
    bool more = walker.next(&current);
    // The prefix must be the very start of the unit.
    if (!more || current.start != 0)
        return 0;
    // The prefix ends where the unit's own parameter sets begin: at a unit that is not a parameter
    // set, or at the second one of a type.
    auto type_seen = [&](int type) {
        for (int i = 0; i < count; ++i) {
            if (type_of(data, prefix[i], codec) == type)
                return true;
        }
        return false;
    };
    while (more && is_parameter_set(type_of(data, current, codec), codec) && !type_seen(type_of(data, current, codec))) {
        if (count == most)
            return 0;
        prefix[count++] = current;
        more = walker.next(&current);
    }
    if (count == 0 || !more)
        return 0;
    const int kept_from = current.start;

    bool repeated[most] = {};
    int matched = 0;
    for (; more && !is_slice(type_of(data, current, codec), codec); more = walker.next(&current)) {
        if (!is_parameter_set(type_of(data, current, codec), codec))
            continue;
        for (int i = 0; i < count; ++i) {
            if (!repeated[i] && same_payload(data, prefix[i], current)) {
                repeated[i] = true;
                ++matched;
                break;
            }
        }
    }
    return matched == count ? kept_from : 0;
}
