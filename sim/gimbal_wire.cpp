/*
 * Handles the command protocol from the gimbal's side. The reader buffers TCP bytes, lines up on
 * the EB 90 sync pair and recognises a header by its third byte, and for the extended header also
 * its fourth. Frames carry no length, so it ends a frame where a CRC-16/MODBUS over the bytes
 * before the frame's last two matches, trying 24 bytes first. The builders lay out the two
 * headers, append the payload, then append the CRC low byte first, which is the byte order
 * crc_matches checks.
 */
#include "gimbal_wire.h"

#include <varnak/device_codes.h>

namespace {
constexpr unsigned char sync0 = 0xEB;
constexpr unsigned char sync1 = 0x90;
// Every frame the station sends has this length; a 7-byte payload in wire_command_frame also gives
// 15 + 7 + 2 = 24.
constexpr int usual_length = 24;
// Upper bound on the lengths next() tries, so a run of bytes without a matching CRC costs at most
// this many CRC passes per call.
constexpr int longest_frame = 64;

int byte_at(const QByteArray &b, int i)
{
    return static_cast<unsigned char>(b.at(i));
}

// Shortest frame of the kind that starts at 0, or 0 when the header is not one we know.
int min_length(const QByteArray &b)
{
    // Header plus CRC: 15 + 2 for a command frame, 7 + 2 for an extended one. The caller must
    // already have checked that bytes 2 and 3 exist.
    if (byte_at(b, 2) == 0x0A)
        return 15 + 2;
    if (byte_at(b, 2) == 0x0C && byte_at(b, 3) == 0x0C)
        return 7 + 2;
    return 0;
}

// The CRC covers the first length - 2 bytes and is compared with byte length - 2 (low) and byte
// length - 1 (high); length must not exceed the buffer.
bool crc_matches(const QByteArray &b, int length)
{
    const unsigned short crc = wire_crc16(b.constData(), length - 2);
    return byte_at(b, length - 2) == (crc & 0xFF) && byte_at(b, length - 1) == (crc >> 8);
}

bool sync_at(const QByteArray &b, int i)
{
    return i + 1 < b.size() && byte_at(b, i) == sync0 && byte_at(b, i + 1) == sync1;
}

// Splits a 14-bit value into its high and low 7 bits, so no byte has its top bit set; 8192 becomes
// 0x40, 0x00.
void append_pair(QByteArray &out, int value)
{
    out.append(static_cast<char>((value >> 7) & 0x7F));
    out.append(static_cast<char>(value & 0x7F));
}
} // namespace

unsigned short wire_crc16(const char *data, int length)
{
    // Initial value 0xFFFF and the reflected polynomial 0xA001, shifting each byte out low bit
    // first; the standard check string "123456789" gives 0x4B37.
    unsigned short crc = 0xFFFF;
    for (int i = 0; i < length; ++i) {
        crc ^= static_cast<unsigned char>(data[i]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<unsigned short>((crc >> 1) ^ 0xA001) : static_cast<unsigned short>(crc >> 1);
    }
    return crc;
}

bool wire_frame_is_valid(const QByteArray &frame)
{
    // At least four bytes, so min_length can read the header bytes it looks at.
    if (frame.size() < 4 || !sync_at(frame, 0))
        return false;
    const int min = min_length(frame);
    // Unlike the reader, any length from the minimum up is accepted, as long as the CRC over all
    // but the last two bytes matches them.
    return min > 0 && frame.size() >= min && crc_matches(frame, frame.size());
}

// Removes everything before the first sync pair at or after from; callers pass 1 or 2 to skip past
// the bytes at the front they have already rejected.
void wire_frame_reader::drop_to_next_sync(int from)
{
    int next = from;
    while (next < buffer.size() && !sync_at(buffer, next))
        ++next;
    // A lone trailing EB may be the start of the next frame.
    if (next == buffer.size() && next > from && byte_at(buffer, next - 1) == sync0)
        --next;
    buffer.remove(0, next);
}

QByteArray wire_frame_reader::next()
{
    for (;;) {
        if (buffer.isEmpty())
            return {};
        // Bytes before a sync are stray. A single EB may be the first half of a sync still to
        // arrive, so it is kept and the caller waits.
        if (!sync_at(buffer, 0)) {
            if (buffer.size() == 1 && byte_at(buffer, 0) == sync0)
                return {};
            const int before = buffer.size();
            drop_to_next_sync(1);
            stray += before - buffer.size();
            continue;
        }
        // Waits until the header bytes that min_length reads have arrived.
        if (buffer.size() < 4)
            return {};
        const int min = min_length(buffer);
        // A sync followed by an unknown header: the search restarts at byte 2 so the same sync is
        // not found again, and the dropped bytes count as stray.
        if (min == 0) {
            const int before = buffer.size();
            drop_to_next_sync(2);
            stray += before - buffer.size();
            continue;
        }
        // The usual length first, then any other at which the CRC matches and the stream goes on with
        // a new frame (or ends).
        if (buffer.size() >= usual_length && crc_matches(buffer, usual_length)) {
            const QByteArray frame = buffer.left(usual_length);
            buffer.remove(0, usual_length);
            return frame;
        }
        // Example: 30 bytes are buffered and the first 24 fail the CRC. Lengths 17 to 30 are
        // tried, and a length counts only if a sync follows it or the buffer ends there. This
        // keeps a CRC that matches by chance inside a longer frame from cutting that frame short.
        const int last = qMin(buffer.size(), longest_frame);
        for (int length = min; length <= last; ++length) {
            if (length != usual_length && crc_matches(buffer, length)
                && (length == buffer.size() || sync_at(buffer, length))) {
                const QByteArray frame = buffer.left(length);
                buffer.remove(0, length);
                return frame;
            }
        }
        // Below 24 bytes nothing is decided yet; the frame may still grow to a length whose CRC
        // matches.
        if (buffer.size() < usual_length)
            return {};
        // No frame ends anywhere we looked: a damaged frame. Skip to the next sync.
        ++bad_crc;
        // Only here is a frame counted as bad: 24 bytes are in and no tried length fits. Its bytes
        // up to the next sync are dropped without being counted as stray.
        drop_to_next_sync(2);
    }
}

// A 15-byte header, then the payload, then a CRC over both; a 7-byte payload gives the usual
// 24-byte frame.
QByteArray wire_command_frame(const QByteArray &payload, unsigned char destination)
{
    QByteArray frame(15, '\0');
    frame[0] = static_cast<char>(sync0);
    frame[1] = static_cast<char>(sync1);
    frame[2] = 0x0A;
    frame[12] = 0x40;
    frame[13] = static_cast<char>(0x88);
    frame[14] = static_cast<char>(destination);
    frame += payload;
    const unsigned short crc = wire_crc16(frame.constData(), frame.size());
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

// A 7-byte header; the 15-byte payload of wire_track_report makes this frame 24 bytes as well.
QByteArray wire_extended_frame(const QByteArray &payload)
{
    QByteArray frame(7, '\0');
    frame[0] = static_cast<char>(sync0);
    frame[1] = static_cast<char>(sync1);
    frame[2] = 0x0C;
    frame[3] = 0x0C;
    frame += payload;
    const unsigned short crc = wire_crc16(frame.constData(), frame.size());
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

// Corners are clamped to 0..0x3FFF, the most that two 7-bit bytes hold. The payload is 6 + 8 + 1 =
// 15 bytes.
QByteArray wire_track_report(const QRect &r)
{
    QByteArray payload;
    for (int b : {0x81, 0x02, 0x04, 0x19, 0x7E, 0x01})
        payload.append(static_cast<char>(b));
    for (int v : {r.left(), r.top(), r.right(), r.bottom()})
        append_pair(payload, qBound(0, v, 0x3FFF));
    payload.append(static_cast<char>(0xFF));
    return wire_extended_frame(payload);
}

QByteArray wire_k2q_announcement()
{
    // Command 0x20 "camera information", first parameter the model code.
    QByteArray payload(7, '\0');
    // After the 15-byte header, payload byte 1 lands at frame byte 16, the byte the announcement
    // is known by.
    payload[0] = 0x20;
    payload[1] = 0x0A;
    return wire_command_frame(payload, static_cast<unsigned char>(dest_main_channel));
}
