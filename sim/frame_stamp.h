#pragma once

#include <QImage>
#include <QtGlobal>

// The frame number drawn into every simulated picture, so that a receiver can tell which frame it
// decoded: two rows of 32 square blocks in the top-left corner, the number's bits (most
// significant first, white = 1) and below them the inverted bits as a check. The blocks are big
// enough to survive H.264 at camera bit rates; reading samples the middle of each block.
struct frame_stamp
{
    static constexpr int bits = 32;

    static int block_size(int picture_width) { return qMax(4, picture_width / 48); }

    static void draw(QImage &picture, quint32 number);
    // False when the picture is too small or the check row does not match (no stamp, or damaged).
    static bool read(const QImage &picture, quint32 *number);
};
