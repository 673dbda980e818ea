#include "discovery_protocol.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

#include "../fuzz_check.h"

namespace {

// A dotted quad the plain way: four parts, each "0" or one to three digits without a leading zero, at most 255.
bool plain_dotted_quad(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part.at(0) == QLatin1Char('0')))
            return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        if (part.toInt() > 255)
            return false;
    }
    return true;
}

// Six ':'-separated parts of one or two hex digits each, and nothing else.
bool plain_mac(const QString &text, QByteArray *mac)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return false;
    QByteArray bytes;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 2)
            return false;
        int value = 0;
        for (const QChar c : part) {
            const int digit = QByteArray("0123456789abcdef").indexOf(char(c.toLower().unicode() & 0xff));
            if (c.unicode() > 0x7f || digit < 0)
                return false;
            value = value * 16 + digit;
        }
        bytes.append(char(value));
    }
    *mac = bytes;
    return true;
}

// Leading one bits of the mask, when every one bit leads; -1 otherwise.
int plain_prefix(const QString &netmask)
{
    if (!plain_dotted_quad(netmask))
        return -1;
    QString bits;
    for (const QString &part : netmask.split(QLatin1Char('.')))
        bits += QStringLiteral("%1").arg(part.toInt(), 8, 2, QLatin1Char('0'));
    const int ones = bits.indexOf(QLatin1Char('0'));
    const int prefix = ones < 0 ? 32 : ones;
    return bits.indexOf(QLatin1Char('1'), prefix) < 0 ? prefix : -1;
}

// What the page keeps of a board, read back from the datagram the page would send.
void check_round_trip(const discovery::board_record &record)
{
    const QByteArray write = discovery::board_write_datagram(record.mac, record.ip, record.gateway, record.netmask);
    discovery::board_record again;
    FUZZ_CHECK(write.size() == discovery::board_record_size && discovery::parse_board_record(write, &again));
    FUZZ_CHECK(again.code == discovery::board_write && again.mac == record.mac && again.ip == record.ip
               && again.gateway == record.gateway && again.netmask == record.netmask);
    FUZZ_CHECK(discovery::parse_board_record(discovery::board_read_datagram(record.mac), &again));
    FUZZ_CHECK(again.code == discovery::board_read && again.mac == record.mac);
}

} // namespace

// Any datagram on the board reply port. A record that is read shows its MAC as text that reads back to the
// same six bytes (the row's MAC is what a later write sends), and its addresses go into a write datagram that
// reads back the same. Anything else is taken as what a user may type in the page's address and MAC fields.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    discovery::board_record record;
    if (discovery::parse_board_record(datagram, &record)) {
        FUZZ_CHECK(size == size_t(discovery::board_record_size) && record.mac.size() == 6);
        FUZZ_CHECK(record.name.size() <= 6);
        QByteArray mac;
        FUZZ_CHECK(discovery::parse_board_mac(discovery::board_mac_text(record.mac), &mac) && mac == record.mac);
        FUZZ_CHECK(discovery::is_dotted_quad(record.ip) && discovery::is_dotted_quad(record.netmask)
                   && discovery::is_dotted_quad(record.gateway));
        check_round_trip(record);
        return 0;
    }

    if (size > 64)
        return 0; // longer than any address or MAC field holds
    const QString text = QString::fromLatin1(datagram.constData(), datagram.size()); // NUL bytes included
    const bool quad = discovery::is_dotted_quad(text);
    FUZZ_CHECK(quad == plain_dotted_quad(text));
    const int prefix = discovery::netmask_prefix(text);
    FUZZ_CHECK(prefix == plain_prefix(text));
    if (prefix >= 0)
        FUZZ_CHECK(discovery::prefix_netmask(prefix) == text);
    const QString verdict = discovery::validate_addresses(text, text, text);
    FUZZ_CHECK((verdict == QLatin1String("ok")) == quad);
    if (quad)
        check_round_trip({0, QByteArray("\x02\x05\xb0\x6e\xbf\xc2", 6), QString(), text, text, text});

    QByteArray mac;
    QByteArray expected;
    const bool is_mac = discovery::parse_board_mac(text, &mac);
    FUZZ_CHECK(is_mac == plain_mac(text, &expected));
    if (is_mac) {
        FUZZ_CHECK(mac == expected && mac.size() == 6);
        // Shown again as text (lower case, no leading zeros), it reads back to the same bytes.
        QByteArray again;
        FUZZ_CHECK(discovery::parse_board_mac(discovery::board_mac_text(mac), &again) && again == mac);
    }
    return 0;
}
