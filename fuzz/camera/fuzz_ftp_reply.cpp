#include "camera/ftp_reply.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    ftp_reply::reply_code(input);
    const int length = ftp_reply::reply_length(input);
    if (length < 0 || length > input.size() || (length > 0 && input.at(length - 1) != '\n'))
        __builtin_trap();
    if (length > 0 && ftp_reply::reply_length(input.left(length)) != length)
        __builtin_trap();
    const int port = ftp_reply::pasv_port(input);
    if (port != -1 && (port < 1 || port > 65535))
        __builtin_trap();
    for (const QList<QByteArray> &line : ftp_reply::split_listing(input)) {
        if (line.isEmpty() || line.size() > 9)
            __builtin_trap();
        for (int i = 0; i + 1 < line.size(); ++i)
            if (line.at(i).contains(' ') || line.at(i).contains("\r\n"))
                __builtin_trap();
    }
    return 0;
}
