#include "chunk_parser.h"

namespace {
constexpr unsigned char sync0 = 0xEB;
constexpr unsigned char sync1 = 0x90;
// Bytes a frame needs before it can be judged: through the last coordinate pair (bytes 19, 20) of
// an extended frame, through the camera byte 16 of any other.
constexpr int extended_needs = 21;
constexpr int plain_needs = 17;
constexpr int header_needs = 4;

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

bool sync_at(const QByteArray &bytes, int index)
{
    return byte_is(bytes, index, sync0) && byte_is(bytes, index + 1, sync1);
}

// First sync at or after `from` whose two bytes lie before `end`; -1 when none.
int find_sync(const QByteArray &bytes, int from, int end)
{
    for (int i = from; i + 1 < end; ++i) {
        if (sync_at(bytes, i))
            return i;
    }
    return -1;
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

QVector<chunk_report> telemetry_stream::feed(const QByteArray &chunk)
{
    QVector<chunk_report> reports;
    const QByteArray bytes = tail + chunk;
    tail.clear();
    int from = 0;
    for (;;) {
        const int start = find_sync(bytes, from, bytes.size());
        if (start < 0) {
            // A lone EB at the very end may be the first half of the next sync.
            if (bytes.size() > from && byte_is(bytes, bytes.size() - 1, sync0))
                tail = bytes.right(1);
            break;
        }
        const int available = bytes.size() - start;
        if (available < header_needs) {
            tail = bytes.mid(start);
            break;
        }
        const bool extended = byte_is(bytes, start + 2, 0x0C) && byte_is(bytes, start + 3, 0x0C);
        const int needs = extended ? extended_needs : plain_needs;
        const int window_end = start + qMin(available, needs);
        const int next = find_sync(bytes, start + 2, window_end);
        if (next < 0 && available < needs) {
            tail = bytes.mid(start);
            break;
        }
        if (next >= 0) {
            // Cut short by the next frame: its missing bytes would read as zeros, a box or camera
            // that was never sent.
            from = next;
            continue;
        }
        reports.append(parse_gimbal_chunk(bytes.mid(start, needs)));
        // The last byte judged may still be the EB of a sync that follows.
        from = start + needs - 1;
    }
    // Cannot happen by the rules above (a frame is judged as soon as it has what it needs), but the
    // buffer must stay bounded whatever the link delivers.
    if (tail.size() > longest_frame)
        tail.clear();
    return reports;
}
