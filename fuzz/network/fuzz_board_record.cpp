#include "discovery_protocol.h"

#include <cstdint>
#include <cstdlib>

// Any datagram on the board reply port. A record that is read shows its MAC as text that reads back to the
// same six bytes (the row's MAC is what a later write sends).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    discovery::board_record record;
    if (!discovery::parse_board_record(datagram, &record))
        return 0;
    if (size != 285 || record.mac.size() != 6)
        abort();
    QByteArray mac;
    if (!discovery::parse_board_mac(discovery::board_mac_text(record.mac), &mac) || mac != record.mac)
        abort();
    if (!discovery::is_dotted_quad(record.ip) || !discovery::is_dotted_quad(record.netmask)
        || !discovery::is_dotted_quad(record.gateway))
        abort();
    if (discovery::board_write_datagram(record.mac, record.ip, record.gateway, record.netmask).size() != 285)
        abort();
    return 0;
}
