/*
 * Builds the misbehaving libmicrohttpd bodies. create wraps the mode and the wait function in a
 * heap object that the response owns. read_body produces bytes from a repeating filler line until
 * the mode's end, and free_body deletes the object when libmicrohttpd releases the response.
 */
#include "hostile_answer.h"

#include <microhttpd.h>

#include <cstring>

namespace
{
struct hostile_body
{
    hostile_answer::mode mode;
    std::function<bool(int)> wait;
};

// Looks like a settings answer that goes on and on, so a client that parses as it reads finds
// nothing that ends it.
const char filler[] = "table.Filler=xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\r\n";

// Slow mode sleeps a second and then sends one byte per call. The other modes check for a stop and
// then fill the whole buffer at once. sizeof filler - 1 leaves out the closing NUL.
ssize_t read_body(void *cls, uint64_t pos, char *buf, size_t max)
{
    auto *body = static_cast<hostile_body *>(cls);
    if (body->mode == hostile_answer::slow) {
        if (body->wait(1000))
            return MHD_CONTENT_READER_END_WITH_ERROR;
        buf[0] = filler[pos % (sizeof filler - 1)];
        return 1;
    }
    if (body->wait(0))
        return MHD_CONTENT_READER_END_WITH_ERROR;
    // Huge mode ends at huge_size, 8 GiB, the same length that create announces; endless mode
    // never reaches an end of stream.
    if (body->mode == hostile_answer::huge && pos >= uint64_t(hostile_answer::huge_size))
        return MHD_CONTENT_READER_END_OF_STREAM;
    for (size_t i = 0; i < max; ++i)
        buf[i] = filler[(pos + i) % (sizeof filler - 1)];
    return ssize_t(max);
}

void free_body(void *cls)
{
    delete static_cast<hostile_body *>(cls);
}
} // namespace

bool hostile_answer::parse(const QString &text, mode *out)
{
    for (const mode m : {off, endless, huge, slow}) {
        if (text == name(m)) {
            *out = m;
            return true;
        }
    }
    return false;
}

QString hostile_answer::name(mode m)
{
    switch (m) {
    case endless:
        return QStringLiteral("endless");
    case huge:
        return QStringLiteral("huge");
    case slow:
        return QStringLiteral("slow");
    case off:
        break;
    }
    return QStringLiteral("off");
}

MHD_Response *hostile_answer::create(mode m, std::function<bool(int)> wait)
{
    // If the response cannot be created, free_body is never registered, so the body is deleted
    // here instead.
    auto *body = new hostile_body{m, std::move(wait)};
    const uint64_t size = m == huge ? uint64_t(huge_size) : MHD_SIZE_UNKNOWN;
    MHD_Response *response = MHD_create_response_from_callback(size, 64 * 1024, read_body, body, free_body);
    if (response)
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/plain");
    else
        delete body;
    return response;
}
