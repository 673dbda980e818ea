#pragma once

#include <QByteArray>
#include <QRect>

// The gimbal's side of the command protocol: recognising the station's frames in a TCP byte stream,
// and building the frames the gimbal sends back. Written separately from the station's frame builder
// on purpose, so the two sides check each other.

// CRC-16/MODBUS, bit by bit.
unsigned short wire_crc16(const char *data, int length);

// A complete frame (sync, a known header, CRC over everything before the last two bytes).
bool wire_frame_is_valid(const QByteArray &frame);

// Cuts frames out of a TCP byte stream. Frames carry no length, so a frame ends where its CRC
// matches; every command the station sends is 24 bytes, other lengths are found by trying.
class wire_frame_reader
{
public:
    void feed(const QByteArray &bytes) { buffer += bytes; }
    // Next whole frame with a good CRC, or an empty array when more bytes are needed. Frames with a
    // bad CRC and bytes outside frames are dropped on the way and counted.
    QByteArray next();

    int bad_crc_frames() const { return bad_crc; }
    int stray_bytes() const { return stray; }
    int buffered() const { return buffer.size(); }

private:
    void drop_to_next_sync(int from);

    QByteArray buffer;
    int bad_crc = 0;
    int stray = 0;
};

// EB 90 0A, nine zeros, 40 88, destination, payload, CRC.
QByteArray wire_command_frame(const QByteArray &payload, unsigned char destination);
// EB 90 0C 0C 00 00 00, payload, CRC.
QByteArray wire_extended_frame(const QByteArray &payload);

// The tracking box as the gimbal reports it: an extended frame with the corners in frame units
// (0..8192), each as two 7-bit bytes.
QByteArray wire_track_report(const QRect &frame_units);
// Announces the K2Q camera: a frame whose byte 16 is 0x0A.
QByteArray wire_k2q_announcement();
