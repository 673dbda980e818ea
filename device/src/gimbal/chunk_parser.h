#pragma once

#include <QByteArray>
#include <QRect>
#include <QVector>

// What one inbound frame from the gimbal says. Bytes past the end of a frame read as 0 and match
// nothing, as they always have for a short chunk.
struct chunk_report
{
    bool k2q_camera = false;     // byte 16 is 0x0A
    bool has_track_rect = false; // extended-frame header: the tracking rectangle
    QRect track_rect;
};

// One frame judged on its own, starting at byte 0.
chunk_report parse_gimbal_chunk(const QByteArray &chunk);

// The link hands over whatever one read returned: part of a frame, one frame or several. This
// cuts the byte stream into frames so that the result does not depend on where the reads fell.
// A frame starts at the sync bytes EB 90 and is judged once it holds the bytes that matter
// (through the last coordinate of an extended frame, through byte 16 otherwise); one that the next
// sync cuts short is incomplete and dropped. The unfinished tail of a read waits for the next one; it is always
// shorter than the longest frame, and bytes outside frames are dropped.
class telemetry_stream
{
public:
    QVector<chunk_report> feed(const QByteArray &chunk);
    int buffered() const { return tail.size(); }

    static constexpr int longest_frame = 24;

private:
    QByteArray tail;
};
