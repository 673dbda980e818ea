#include "chunk_parser.h"

namespace {
int byte_at(const QByteArray &chunk, int index)
{
    return index < chunk.size() ? static_cast<unsigned char>(chunk.at(index)) : 0;
}

bool byte_is(const QByteArray &chunk, int index, int value)
{
    return index < chunk.size() && static_cast<unsigned char>(chunk.at(index)) == value;
}

int pair_7bit(const QByteArray &chunk, int index)
{
    return byte_at(chunk, index) * 128 + byte_at(chunk, index + 1);
}
} // namespace

chunk_report parse_gimbal_chunk(const QByteArray &chunk)
{
    chunk_report report;
    if (!byte_is(chunk, 0, 0xEB) || !byte_is(chunk, 1, 0x90))
        return report;
    report.k2q_camera = byte_is(chunk, 16, 0x0A);
    if (byte_is(chunk, 2, 0x0C) && byte_is(chunk, 3, 0x0C)) {
        const int x1 = pair_7bit(chunk, 13);
        const int y1 = pair_7bit(chunk, 15);
        const int x2 = pair_7bit(chunk, 17);
        const int y2 = pair_7bit(chunk, 19);
        report.has_track_rect = true;
        report.track_rect = QRect(QPoint(x1, y1), QPoint(x2, y2));
    }
    return report;
}
