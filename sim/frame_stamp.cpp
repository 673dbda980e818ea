/*
 * Writes and reads the two-row block code. draw paints each bit as a filled square. read averages
 * the centre of each square and accepts the value only when the second row is its bitwise inverse.
 */
#include "frame_stamp.h"

#include <QPainter>

void frame_stamp::draw(QImage &picture, quint32 number)
{
    // The block size depends on width alone, so draw and read agree as long as the picture is not
    // rescaled. At 1920 pixels a block is 40 pixels and the stamp spans 1280 by 80.
    const int block = block_size(picture.width());
    QPainter painter(&picture);
    for (int row = 0; row < 2; ++row) {
        // The second row holds ~number, so the number 5 ends its top row white, black, white and
        // its bottom row black, white, black.
        const quint32 value = row == 0 ? number : ~number;
        for (int i = 0; i < bits; ++i) {
            const bool one = (value >> (bits - 1 - i)) & 1u;
            painter.fillRect(i * block, row * block, block, block, one ? Qt::white : Qt::black);
        }
    }
}

namespace {
// Mean grey of the inner half of one block.
bool block_is_white(const QImage &picture, int x0, int y0, int block)
{
    // Dropping a quarter block on each side samples only the middle half, away from neighbouring
    // blocks.
    const int inset = block / 4;
    int sum = 0;
    int count = 0;
    for (int y = y0 + inset; y < y0 + block - inset; ++y) {
        for (int x = x0 + inset; x < x0 + block - inset; ++x) {
            sum += qGray(picture.pixel(x, y));
            ++count;
        }
    }
    return count > 0 && sum / count >= 128;
}
}

bool frame_stamp::read(const QImage &picture, quint32 *number)
{
    if (picture.isNull())
        return false;
    const int block = block_size(picture.width());
    if (picture.width() < bits * block || picture.height() < 2 * block)
        return false;
    quint32 value = 0;
    quint32 check = 0;
    for (int i = 0; i < bits; ++i) {
        value = (value << 1) | (block_is_white(picture, i * block, 0, block) ? 1u : 0u);
        check = (check << 1) | (block_is_white(picture, i * block, block, block) ? 1u : 0u);
    }
    // Requiring the exact inverse rejects unstamped corners: an all-black or all-white area gives
    // value and check equal rather than inverse.
    if (value != ~check)
        return false;
    if (number)
        *number = value;
    return true;
}
