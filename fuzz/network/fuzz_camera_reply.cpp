#include "discovery_protocol.h"

#include <cstdint>
#include <cstdlib>

// Any datagram on the camera port: whatever it holds, reading it must not crash, and an answer that was read
// as a device gives a usable login digest.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char *>(data), int(size));
    const discovery::camera_reply reply = discovery::parse_camera_reply(datagram);
    if (reply.kind == discovery::camera_reply::device_info && discovery::login_digest(reply.serial_no).size() != 32)
        abort();
    if (reply.kind == discovery::camera_reply::ignored && (reply.has_ipv4 || reply.result))
        abort();
    return 0;
}
