#pragma once

#include <QByteArray>
#include <QRect>

// What one inbound TCP chunk from the gimbal says. Chunks are never joined: a frame split across
// two reads is simply not recognised, and bytes past the end of a chunk read as 0.
struct chunk_report
{
    bool k2q_camera = false;     // byte 16 is 0x0A
    bool has_track_rect = false; // extended-frame header: the tracking rectangle
    QRect track_rect;
};

chunk_report parse_gimbal_chunk(const QByteArray &chunk);
