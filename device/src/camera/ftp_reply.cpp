/*
 * Parses FTP control-connection text for ftp_client: where the first whole reply ends in the
 * received bytes, that reply's numeric code, the port of a PASV reply, and a LIST text split into
 * fields. The functions keep no state; the caller cuts off reply_length bytes before reply_code
 * reads them.
 */
#include "ftp_reply.h"

#include <cctype>

namespace ftp_reply
{
// Reads leading digits up to a space, dash or other non-digit: "227 Entering" gives 227; no
// leading digit gives -1.
int reply_code(const QByteArray &reply)
{
    int code = 0;
    int digits = 0;
    for (const char c : reply) {
        if (c == ' ' || c == '-')
            break;
        if (c < '0' || c > '9')
            break;
        // FTP codes have three digits; a longer run is not a code and must not overflow.
        if (++digits > 6)
            return -1;
        code = code * 10 + (c - '0');
    }
    return digits == 0 ? -1 : code;
}

// 0 while no whole reply has arrived. A first line starting with three digits and a dash runs to
// the first later line starting with those digits and a space, as in "211-a\n x\n211 end\n"; any
// other reply is its first line, newline included.
int reply_length(const QByteArray &received)
{
    const int first_end = received.indexOf('\n');
    if (first_end < 0)
        return 0;
    const bool multi_line = received.size() >= 4 && std::isdigit(static_cast<unsigned char>(received[0]))
        && std::isdigit(static_cast<unsigned char>(received[1])) && std::isdigit(static_cast<unsigned char>(received[2]))
        && received[3] == '-';
    if (!multi_line)
        return first_end + 1;
    const QByteArray closing = received.left(3) + ' ';
    int line_start = first_end + 1;
    for (;;) {
        const int end = received.indexOf('\n', line_start);
        if (end < 0)
            return 0;
        if (received.mid(line_start, 4) == closing)
            return end + 1;
        line_start = end + 1;
    }
}

// The numbers after the fourth and fifth commas are the port's high and low bytes: "(h,h,h,h,4,1)"
// gives 4*256+1 = 1025.
int pasv_port(const QByteArray &reply)
{
    int commas = 0;
    long p1 = -1;
    long p2 = -1;
    for (const char c : reply) {
        if (c == ')')
            break;
        if (c == ',') {
            ++commas;
            continue;
        }
        if (c < '0' || c > '9')
            continue;
        long *target = commas == 4 ? &p1 : commas == 5 ? &p2 : nullptr;
        if (!target)
            continue;
        if (*target < 0)
            *target = 0;
        if (*target <= 255)
            *target = *target * 10 + (c - '0'); // stops growing once out of range, so no overflow
    }
    if (commas < 5 || p1 < 0 || p2 < 0 || p1 > 255 || p2 > 255)
        return -1;
    const int port = int(p1 * 256 + p2);
    return port == 0 ? -1 : port;
}

// Each CRLF-ended line splits into up to eight fields plus a ninth holding the rest, so a file
// name with spaces stays whole; text after the last CRLF is dropped.
QList<QList<QByteArray>> split_listing(const QByteArray &text)
{
    QByteArray collapsed;
    collapsed.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' && collapsed.endsWith(' '))
            continue;
        collapsed.append(c);
    }

    QList<QList<QByteArray>> lines;
    int start = 0;
    for (;;) {
        const int end = collapsed.indexOf("\r\n", start);
        if (end < 0)
            break;
        const QByteArray line = collapsed.mid(start, end - start);
        start = end + 2;

        QList<QByteArray> fields;
        int from = 0;
        while (fields.size() < 8) {
            const int space = line.indexOf(' ', from);
            if (space < 0)
                break;
            fields.append(line.mid(from, space - from));
            from = space + 1;
        }
        fields.append(line.mid(from));
        lines.append(fields);
    }
    return lines;
}
} // namespace ftp_reply
