#pragma once

#include <QByteArray>

// Frame layout of the gimbal protocol. Kept free of Qt objects so the byte rules can be tested
// and fuzzed on their own.

// CRC-16/MODBUS (reflected 0x8005, initial 0xFFFF, no final XOR), four bits at a time.
unsigned short crc16_modbus(const unsigned char *data, unsigned long length);

// EB 90 0A, nine zeros, 40 88, destination, payload, CRC low byte, CRC high byte.
QByteArray build_command_frame(const QByteArray &payload, signed char destination);

// EB 90 0C 0C 00 00 00, payload, CRC low byte, CRC high byte.
QByteArray build_extended_frame(const QByteArray &payload);

// A coordinate as two bytes of 7 bits each, high part first.
QByteArray encode_7bit_pair(unsigned short value);
