/*
 * Supplies the byte record a board is expected to receive for an address write. The discovery test
 * copies it, puts the row's six MAC bytes at offset 17 and twelve address bytes at offset 62, then
 * compares the result with what the simulator printed.
 */
#pragma once

#include <QByteArray>

// The chip's write record as documented, 16 bytes a row; the MAC and the three addresses get replaced.
inline QByteArray documented_write_template()
{
    // QByteArray::fromHex skips the spaces inside the strings, so they shift no byte; the 45 zero
    // bytes appended after the rows lengthen the record.
    return QByteArray::fromHex("434839313231 5f4346475f464c414700"
                               "0184c2e4f80205b06ebfc22e52cc2121"
                               "01020343483931323120000000000000"
                               "00000000000000000203040506 07c0a8"
                               "e9c8c0a80101ffffff00005000000000"
                               "0000000000000000000000000000ff00"
                               "ffffffffffffffff00000201b80bc0a8"
                               "0164d007802500000801040100040000"
                               "00000000000000000000000000000000"
                               "0000000000000000000000ffffffffff"
                               "ffffffffffffffffff01010000d007c0"
                               "a80164e80300c2010008010400000400"
                               "00000000000000000000000000000000"
                               "000000000000000000000000ffffffff"
                               "ffffffffffffffffffff000000000000")
        + QByteArray(45, '\0');
}
