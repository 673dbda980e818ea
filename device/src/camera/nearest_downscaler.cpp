/*
 * Picks, for every output sample of a planar 4:2:0 picture, the nearest source sample. prepare()
 * works out once per size the source column and row of each luma and chroma output sample, and
 * which leading groups of eight columns fit one 16-byte shuffle. scale() then copies each plane
 * row by row through those stored maps, so prepare() must run for the sizes in use before scale().
 * The SSSE3 path is compiled only for GCC-style compilers on x86, and is used only where the
 * processor reports SSSE3 and use_shuffles has not turned it off.
 */
#include "nearest_downscaler.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
// Set only where the intrinsics header and the per-function target attribute exist; elsewhere
// every sample is copied one at a time.
#define NEAREST_SHUFFLES 1
#endif

namespace {

// Output samples per shuffle: the low eight bytes of the shuffled register go out in one 64-bit
// store.
constexpr int group = 8;

#ifdef NEAREST_SHUFFLES
// Built for SSSE3 on its own, so callers must check shuffles_available() first. Group g loads 16
// bytes at starts[g], reorders them by lanes 16*g to 16*g+15, and stores eight bytes at dst + 8*g.
__attribute__((target("ssse3"))) void shuffle_row(const uint8_t *from, const int *starts, const uint8_t *lanes,
                                                  int groups, uint8_t *dst)
{
    for (int g = 0; g < groups; ++g) {
        const __m128i source = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + starts[g]));
        const __m128i order = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lanes + 16 * g));
        // The 0x80 lanes above the first eight would produce zeros; the 64-bit store drops them.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + group * g), _mm_shuffle_epi8(source, order));
    }
}
#endif

} // namespace

bool nearest_downscaler::handles(int pixel_format, int w, int h, int out_w, int out_h)
{
    const bool planar_420 = pixel_format == AV_PIX_FMT_YUV420P || pixel_format == AV_PIX_FMT_YUVJ420P;
    return planar_420 && out_w > 0 && out_h > 0 && out_w <= w && out_h <= h;
}

bool nearest_downscaler::shuffles_available()
{
#ifdef NEAREST_SHUFFLES
    // The processor is queried once, on the first call, and the answer is cached.
    static const bool available = __builtin_cpu_supports("ssse3");
    return available;
#else
    return false;
#endif
}

nearest_downscaler::plane nearest_downscaler::map_plane(int w, int h, int out_w, int out_h)
{
    plane map;
    map.columns.resize(out_w);
    map.rows.resize(out_h);
    // Centre of output sample i is at (i + 1/2) * w / out_w in the source.
    for (int i = 0; i < out_w; ++i)
        map.columns[i] = int((int64_t(2 * i + 1) * w) / (2 * int64_t(out_w)));
    // For w = 1920 and out_w = 640, column i is (2i+1)*1920/1280: 0 gives 1, 1 gives 4, 639 gives
    // 1918. The 64-bit product keeps (2i+1)*w from overflowing int.
    for (int i = 0; i < out_h; ++i)
        map.rows[i] = int((int64_t(2 * i + 1) * h) / (2 * int64_t(out_h)));
    return map;
}

void nearest_downscaler::plan_groups(plane &map, int w)
{
    // Trailing columns that do not fill a whole group of eight are never shuffled.
    const int groups = int(map.columns.size()) / group;
    map.group_start.assign(groups, 0);
    map.group_lanes.assign(16 * std::size_t(groups), 0x80);
    map.shuffled_groups = 0;
    // Stops at the first group that fails, so the shuffled groups are always a leading run. At 2:1
    // on w = 1920, group 0 takes columns 1, 3, ..., 15 (spread 14, fits). The last group starts at
    // 1905 and breaks, since 1905 + 16 > 1920. At 3:1 the first group already spreads over 21
    // columns and breaks.
    for (int g = 0; g < groups; ++g) {
        const int start = map.columns[group * g];
        // The 16-byte load must stay inside the row and hold all eight samples.
        if (start + 16 > w || map.columns[group * g + group - 1] - start >= 16)
            break;
        map.group_start[g] = start;
        for (int k = 0; k < group; ++k)
            map.group_lanes[16 * g + k] = uint8_t(map.columns[group * g + k] - start);
        map.shuffled_groups = g + 1;
    }
}

void nearest_downscaler::prepare(int w, int h, int out_w, int out_h)
{
    luma = map_plane(w, h, out_w, out_h);
    // Each output chroma sample serves a 2 x 2 block of output pixels: it takes the chroma of the
    // block's first luma sample, so that pixel has exactly the colour it has at full size.
    chroma.columns.resize((out_w + 1) / 2);
    // There are (out_w + 1) / 2 chroma columns, so 2*i stays below out_w. For out_w = 5, luma
    // columns 0, 2 and 4 are halved into chroma columns.
    chroma.rows.resize((out_h + 1) / 2);
    for (std::size_t i = 0; i < chroma.columns.size(); ++i)
        chroma.columns[i] = luma.columns[2 * i] / 2;
    for (std::size_t i = 0; i < chroma.rows.size(); ++i)
        chroma.rows[i] = luma.rows[2 * i] / 2;
    plan_groups(luma, w);
    // A chroma row is (w + 1) / 2 bytes wide, which is the bound for its 16-byte loads.
    plan_groups(chroma, (w + 1) / 2);
}

void nearest_downscaler::scale_plane(const plane &map, const uint8_t *src, int src_stride, uint8_t *dst,
                                     int dst_stride) const
{
    const int *columns = map.columns.data();
    const int out_w = int(map.columns.size());
    // Decided on every call, so use_shuffles takes effect without a new prepare().
    const int shuffled = shuffles_allowed && shuffles_available() ? map.shuffled_groups : 0;
    for (const int row : map.rows) {
        // The row offset is computed in ptrdiff_t, so row * stride cannot overflow int on tall
        // pictures.
        const uint8_t *from = src + std::ptrdiff_t(row) * src_stride;
#ifdef NEAREST_SHUFFLES
        if (shuffled)
            shuffle_row(from, map.group_start.data(), map.group_lanes.data(), shuffled, dst);
#endif
        // Continues from where the shuffled groups stopped; with none, the whole row goes one by
        // one.
        for (int i = group * shuffled; i < out_w; ++i)
            dst[i] = from[columns[i]];
        dst += dst_stride;
    }
}

// Plane 0 is luma; planes 1 and 2 are the two chroma planes, and both share one map.
void nearest_downscaler::scale(const uint8_t *const src[3], const int src_stride[3], uint8_t *const dst[3],
                               const int dst_stride[3]) const
{
    scale_plane(luma, src[0], src_stride[0], dst[0], dst_stride[0]);
    scale_plane(chroma, src[1], src_stride[1], dst[1], dst_stride[1]);
    scale_plane(chroma, src[2], src_stride[2], dst[2], dst_stride[2]);
}
