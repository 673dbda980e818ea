/*
 * Builds the frames sent to the gimbal: a fixed header, then the payload, then the CRC-16/MODBUS
 * of everything before it, appended low byte first. The CRC is computed one nibble at a time
 * through a 16-entry table. encode_7bit_pair splits a coordinate into the two 7-bit bytes used in
 * extended payloads.
 */
#include "frame_builder.h"

namespace {
// CRC of each nibble value under the reflected polynomial 0xA001.
constexpr unsigned short nibble_table[16] = {
    0x0000, 0xCC01, 0xD801, 0x1400, 0xF001, 0x3C00, 0x2800, 0xE401,
    0xA001, 0x6C00, 0x7800, 0xB401, 0x5000, 0x9C01, 0x8801, 0x4400,
};

void append_crc(QByteArray &frame)
{
    const unsigned short crc =
        crc16_modbus(reinterpret_cast<const unsigned char *>(frame.constData()), static_cast<unsigned long>(frame.size()));
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
}
} // namespace

unsigned short crc16_modbus(const unsigned char *data, unsigned long length)
{
    unsigned short crc = 0xFFFF;
    for (unsigned long i = 0; i < length; ++i) {
        const unsigned char b = data[i];
        // Each byte takes two table steps, first the low nibble and then the high nibble; each
        // step shifts four bits out of the running value.
        const unsigned short t = nibble_table[(crc ^ b) & 0x0F] ^ (crc >> 4);
        crc = nibble_table[((b >> 4) ^ t) & 0x0F] ^ (t >> 4);
    }
    return crc;
}

QByteArray build_command_frame(const QByteArray &payload, signed char destination)
{
    // Fifteen header bytes; bytes 3 to 11 stay zero.
    QByteArray frame(15, '\0');
    frame[0] = static_cast<char>(0xEB);
    frame[1] = static_cast<char>(0x90);
    frame[2] = static_cast<char>(0x0A);
    frame[12] = static_cast<char>(0x40);
    frame[13] = static_cast<char>(0x88);
    frame[14] = static_cast<char>(destination);
    frame.append(payload);
    append_crc(frame);
    return frame;
}

QByteArray build_extended_frame(const QByteArray &payload)
{
    // Seven header bytes; bytes 4 to 6 stay zero.
    QByteArray frame(7, '\0');
    frame[0] = static_cast<char>(0xEB);
    frame[1] = static_cast<char>(0x90);
    frame[2] = static_cast<char>(0x0C);
    frame[3] = static_cast<char>(0x0C);
    frame.append(payload);
    append_crc(frame);
    return frame;
}

QByteArray encode_7bit_pair(unsigned short value)
{
    QByteArray pair(2, '\0');
    // For example, 300 becomes 02 2C (2 * 128 + 44). Bits above the fourteenth are dropped.
    pair[0] = static_cast<char>((value >> 7) & 0x7F);
    pair[1] = static_cast<char>(value & 0x7F);
    return pair;
}
