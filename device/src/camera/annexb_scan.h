#pragma once

#include <cstdint>

// Looks at the NAL units of one H.264 or H.265 access unit in Annex-B form (start codes).
class annexb_scan
{
public:
    enum kind { h264 = 0, h265 = 1 };

    // Length of a leading run of parameter sets that the access unit itself repeats before its
    // first picture slice: the RTP depayloader puts the session description's parameter sets in
    // front of the first unit, and a camera that sends them in-band then has them twice. 0 when
    // there is no such run, so that a stream whose parameter sets come only from the session
    // description keeps them.
    static int repeated_parameter_prefix(const uint8_t *data, int size, kind codec);
};
