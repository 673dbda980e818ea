#pragma once

#include <cstdint>
#include <vector>

// Makes a smaller copy of a planar 4:2:0 picture by taking, for every output sample, the source
// sample nearest to its centre: the "fast transformation" of the live view, done on the decoder's
// planes before the colour conversion (which then runs on the smaller picture only). The live view
// shows the picture at or below the stream's size, where nearest samples keep edges sharp.
//
// A row is picked with byte shuffles, eight output samples from one 16-byte load, where the
// processor has them and the eight lie within 16 source bytes (reductions up to 2:1); otherwise one
// sample at a time, about ten times slower.
class nearest_downscaler
{
public:
    // True for 8-bit planar 4:2:0 pictures made smaller (or kept) in both directions.
    static bool handles(int pixel_format, int w, int h, int out_w, int out_h);

    void prepare(int w, int h, int out_w, int out_h);
    void scale(const uint8_t *const src[3], const int src_stride[3], uint8_t *const dst[3],
               const int dst_stride[3]) const;

    // Whether rows are picked with byte shuffles on this processor (for tests and measurements).
    static bool shuffles_available();
    // Forces the one-sample-at-a-time way (for tests comparing the two).
    void use_shuffles(bool allowed) { shuffles_allowed = allowed; }

private:
    struct plane
    {
        std::vector<int> columns; // source column of each output column
        std::vector<int> rows;    // source row of each output row
        // Per group of eight output columns: the first source column, and where the eight are within
        // the 16 bytes from there (unused lanes 0x80).
        std::vector<int> group_start;
        std::vector<uint8_t> group_lanes;
        int shuffled_groups = 0; // leading groups that can be shuffled; the rest go one by one
    };
    static plane map_plane(int w, int h, int out_w, int out_h);
    static void plan_groups(plane &map, int w);
    void scale_plane(const plane &map, const uint8_t *src, int src_stride, uint8_t *dst, int dst_stride) const;

    plane luma;
    plane chroma;
    bool shuffles_allowed = true;
};
