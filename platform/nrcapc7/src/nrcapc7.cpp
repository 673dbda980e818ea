/*
 * Client side of the platform protocol, built on libcurl and Qt's JSON types. Every public call
 * checks its handle by tag, builds a `request`, and sends it through `exchange`; calls on a
 * session also add its token through `session_call`. The answer's numeric "code" field becomes the
 * call's result. Handles for units and resources are owned by the session that forked them and are
 * freed together in `C7_Close`. Stream handles stand alone and are freed by `C7_StopStream`.
 */
#include "Nrcapc7.h"

#include <curl/curl.h>

#include <QByteArray>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Handles are pointers to the objects below. Each starts with a tag so that a handle of the wrong
// kind (or a stray pointer value such as a tree item's zero) is refused instead of followed.
namespace
{
constexpr unsigned session_tag = 0x43375345;  // "C7SE"
constexpr unsigned resource_tag = 0x43375245; // "C7RE"
constexpr unsigned stream_tag = 0x43375354;   // "C7ST"
constexpr long connect_timeout_ms = 5000;
constexpr long call_timeout_ms = 10000;

// Guards `ca_file`, which `C7_SetCAFile` writes and `open_session` copies; each session keeps its
// own copy, so changing the file later affects only sessions opened afterwards.
std::mutex ca_mutex;
std::string ca_file;
// Set by `C7_Initialize` and checked only by `open_session`. Every other call is gated by its
// handle, which can only come from an opened session.
bool initialized = false;

struct c7_session;

// A unit or one of its child resources. The session's `owned` list holds it, so the handle stays
// valid until `C7_Close`. `index` is sent back to the platform when an upload is opened on it.
struct c7_resource
{
    unsigned tag = resource_tag;
    c7_session *session = nullptr;
    std::string puid;
    std::string type;
    std::string name;
    int index = 0;
    bool usable = false;
};

// Created by `open_session` only after a login that returns a non-empty token, so every live
// session has a token to send.
struct c7_session
{
    unsigned tag = session_tag;
    std::string base;     // "http://host:port" or "https://host:port"
    std::string ca_file;  // as set when the session opened
    std::string token;
    std::mutex owned_mutex; // units are forked in the window's thread while a worker uploads
    // Every resource `adopt` creates for this session, released all at once when the session is
    // deleted.
    std::vector<std::unique_ptr<c7_resource>> owned;
};

// An open upload, heap-allocated on its own and not in the session's `owned` list. `seq` counts
// the blocks the platform has accepted.
struct c7_stream
{
    unsigned tag = stream_tag;
    c7_session *session = nullptr;
    std::string id;
    unsigned seq = 0;
};

// The tag is read through the pointer, so only null is refused without reading memory. A freed
// session has had its tag zeroed, which makes that check fail.
c7_session *as_session(C7HANDLE handle)
{
    auto *session = static_cast<c7_session *>(handle);
    return session && session->tag == session_tag ? session : nullptr;
}

c7_resource *as_resource(C7HANDLE handle)
{
    auto *resource = static_cast<c7_resource *>(handle);
    return resource && resource->tag == resource_tag ? resource : nullptr;
}

c7_stream *as_stream(C7HANDLE handle)
{
    auto *stream = static_cast<c7_stream *>(handle);
    return stream && stream->tag == stream_tag ? stream : nullptr;
}

// Every platform answer is a small JSON document; one that grows past this is not read further.
constexpr int answer_limit = 1024 * 1024;

struct answer_bytes
{
    QByteArray bytes;
    bool over_limit = false;
};

// libcurl write callback. It appends each chunk while the total stays within `answer_limit`. For
// example, with 1,048,000 bytes held, a 1,000-byte chunk exceeds the 1,048,576 limit. The chunk is
// then refused and the flag is set, so `exchange` reports a protocol error rather than a network
// one.
size_t collect(char *data, size_t size, size_t count, void *user)
{
    auto *received = static_cast<answer_bytes *>(user);
    const size_t length = size * count;
    if (length > size_t(answer_limit - received->bytes.size())) {
        received->over_limit = true;
        return 0; // a short count ends the transfer at once
    }
    received->bytes.append(data, int(length));
    return length;
}

// The curl results that `exchange` reports as `C7_ERR_TLS` instead of `C7_ERR_NETWORK`, so a
// certificate problem gets its own code and log line.
bool is_tls_refusal(CURLcode code)
{
    return code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR
        || code == CURLE_SSL_CERTPROBLEM || code == CURLE_SSL_CACERT_BADFILE || code == CURLE_SSL_ISSUER_ERROR
        || code == CURLE_SSL_PINNEDPUBKEYNOTMATCH;
}

// Defaults to GET. `exchange` compares `method` only with "POST", so any other text is also sent
// as a GET.
struct request
{
    const char *method = "GET";
    std::string path;
    std::vector<std::string> headers;
    QByteArray body;
};

// One exchange with the platform. The body of a login carries the password, so neither bodies nor
// headers are ever logged; only the path and the outcome are.
int exchange(const std::string &base, const std::string &ca, const request &r, QJsonObject *answer)
{
    // A fresh easy handle per call, cleaned up before the answer is examined; no connection state
    // is kept between calls.
    CURL *curl = curl_easy_init();
    if (!curl)
        return C7_ERR_NETWORK;
    const std::string url = base + r.path;
    answer_bytes received;
    char error_text[CURL_ERROR_SIZE] = {};
    curl_slist *headers = nullptr;
    for (const std::string &h : r.headers)
        headers = curl_slist_append(headers, h.c_str());
    // An empty "Expect:" stops curl from waiting for a 100-continue reply before sending a POST
    // body.
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // No signals are used for time-outs, which lets calls run on worker threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_timeout_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, call_timeout_ms);
    // Only http and https URLs are followed, whatever the address text holds.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.empty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
    // An announced length past the bound ends the request before any of it is read.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(answer_limit));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    if (std::strcmp(r.method, "POST") == 0) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(r.body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, r.body.constData());
    }
    const CURLcode code = curl_easy_perform(curl);
    long status = 0;
    // The status is read before cleanup because the handle is no longer usable afterwards.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);

    // The checks run in a fixed order: oversize answer, transport failure, HTTP status, then JSON
    // shape. An answer cut short by the size limit is therefore never parsed as partial JSON.
    if (received.over_limit || code == CURLE_FILESIZE_EXCEEDED) {
        qWarning("platform: %s%s answer over %lld MiB: request given up", base.c_str(), r.path.c_str(),
                 static_cast<long long>(answer_limit / (1024 * 1024)));
        return C7_ERR_PROTOCOL;
    }
    if (code != CURLE_OK) {
        const char *why = error_text[0] ? error_text : curl_easy_strerror(code);
        if (is_tls_refusal(code)) {
            qWarning("platform: TLS connection to %s refused, server certificate not trusted or TLS failed: %s",
                     base.c_str(), why);
            return C7_ERR_TLS;
        }
        qWarning("platform: %s%s failed: %s", base.c_str(), r.path.c_str(), why);
        return C7_ERR_NETWORK;
    }
    if (status != 200) {
        qWarning("platform: %s%s answered HTTP %ld", base.c_str(), r.path.c_str(), status);
        return C7_ERR_NETWORK;
    }
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(received.bytes, &parse_error);
    if (!document.isObject() || !document.object().value(QLatin1String("code")).isDouble()) {
        qWarning("platform: %s%s gave an answer that is not understood", base.c_str(), r.path.c_str());
        return C7_ERR_PROTOCOL;
    }
    *answer = document.object();
    // A non-zero platform code, such as `C7_RESEND`, passes straight through as the call's result.
    // `*answer` is still filled in that case.
    return answer->value(QLatin1String("code")).toInt();
}

// `r` is taken by value, so adding the session header never changes the caller's request.
int session_call(c7_session *session, request r, QJsonObject *answer)
{
    r.headers.push_back("X-C7-Session: " + session->token);
    return exchange(session->base, session->ca_file, r, answer);
}

std::string percent_encoded(const char *text)
{
    // A null pointer is encoded as an empty parameter value rather than refused.
    return QByteArray(text ? text : "").toPercentEncoding().toStdString();
}

// Copies at most 127 bytes plus the terminator into the caller's `C7_NAME_LEN` buffer, so longer
// texts are cut short.
void copy_text(const std::string &text, char *buffer)
{
    const size_t n = std::min(text.size(), size_t(C7_NAME_LEN - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Fields missing from the answer become empty strings, 0, or false. The lock covers only the
// append, since units may be forked in one thread while another uploads.
c7_resource *adopt(c7_session *session, const QJsonObject &object)
{
    auto resource = std::make_unique<c7_resource>();
    resource->session = session;
    resource->puid = object.value(QLatin1String("puid")).toString().toStdString();
    resource->type = object.value(QLatin1String("type")).toString().toStdString();
    resource->name = object.value(QLatin1String("name")).toString().toStdString();
    resource->index = object.value(QLatin1String("index")).toInt();
    resource->usable = object.value(QLatin1String("usable")).toBool();
    c7_resource *raw = resource.get();
    const std::lock_guard<std::mutex> lock(session->owned_mutex);
    session->owned.push_back(std::move(resource));
    return raw;
}

// Writes the handles of the array `key` of `answer` into `out`, at most `*count` of them.
int adopt_list(c7_session *session, const QJsonObject &answer, const char *key, C7HANDLE *out, unsigned *count)
{
    const QJsonValue value = answer.value(QLatin1String(key));
    if (!value.isArray())
        return C7_ERR_PROTOCOL;
    const QJsonArray list = value.toArray();
    const unsigned room = *count ? *count : C7_PAGE_SIZE;
    unsigned n = 0;
    for (const QJsonValue &item : list) {
        if (n == room)
            break;
        out[n++] = adopt(session, item.toObject());
    }
    *count = n;
    return C7_OK;
}

int open_session(const char *route, const char *address, const char *user, const char *password, const char *epid,
                 C7HANDLE *out)
{
    if (!initialized || !address || !out)
        return C7_ERR_PARAM;
    *out = nullptr;
    std::string base = address;
    if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0)
        base = "http://" + base;
    // Held in a `unique_ptr`, so every early return frees the half-built session; it is released
    // to the caller only after a token arrives.
    auto session = std::make_unique<c7_session>();
    session->base = base;
    {
        const std::lock_guard<std::mutex> lock(ca_mutex);
        session->ca_file = ca_file;
    }
    QJsonObject body;
    body.insert(QLatin1String("user"), QString::fromLocal8Bit(user ? user : ""));
    body.insert(QLatin1String("password"), QString::fromLocal8Bit(password ? password : ""));
    body.insert(QLatin1String("epid"), QString::fromLocal8Bit(epid ? epid : ""));
    request r;
    r.method = "POST";
    r.path = route;
    r.headers.push_back("Content-Type: application/json");
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QJsonObject answer;
    // The login is sent without a session header because there is no token yet.
    const int code = exchange(session->base, session->ca_file, r, &answer);
    r.body.fill('\0'); // the password does not linger in freed memory
    if (code != C7_OK)
        return code;
    session->token = answer.value(QLatin1String("session")).toString().toStdString();
    if (session->token.empty())
        return C7_ERR_PROTOCOL;
    *out = session.release();
    return C7_OK;
}

// At most `C7_PAGE_SIZE` units are asked for per call, however much room there is. For example, a
// room of 250 at start 100 sends "start=100&count=100". A "?" already in the path (as in the
// sub-domain route) makes the parameters join with "&".
int fork_units(c7_session *session, const std::string &path, C7HANDLE *units, unsigned *count, unsigned start)
{
    const unsigned room = *count ? *count : C7_PAGE_SIZE;
    request r;
    r.path = path + (path.find('?') == std::string::npos ? "?" : "&") + "start=" + std::to_string(start)
        + "&count=" + std::to_string(std::min(room, unsigned(C7_PAGE_SIZE)));
    QJsonObject answer;
    const int code = session_call(session, r, &answer);
    if (code != C7_OK) {
        *count = 0;
        return code;
    }
    *count = room;
    return adopt_list(session, answer, "units", units, count);
}
} // namespace

extern "C" {

int C7_Initialize(void *buffer, unsigned int size)
{
    static std::once_flag once;
    // `curl_global_init` runs once per process, before the arguments are checked. `buffer` itself
    // is only checked and is never stored or used.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (!buffer || size == 0)
        return C7_ERR_PARAM;
    initialized = true;
    return C7_OK;
}

int C7_SetCAFile(const char *path)
{
    const std::lock_guard<std::mutex> lock(ca_mutex);
    ca_file = path ? path : "";
    return C7_OK;
}

int C7_Open(const char *address, const char *user, const char *password, const char *epid, C7HANDLE *session)
{
    return open_session("/c7/login", address, user, password, epid, session);
}

int C7_OpenByGateway(const char *address, const char *user, const char *password, const char *epid,
                     C7HANDLE *session)
{
    return open_session("/c7/gateway/login", address, user, password, epid, session);
}

int C7_GetPlatformType(C7HANDLE handle, int *single)
{
    c7_session *session = as_session(handle);
    if (!session || !single)
        return C7_ERR_PARAM;
    request r;
    r.path = "/c7/platform";
    QJsonObject answer;
    const int code = session_call(session, r, &answer);
    if (code == C7_OK)
        *single = answer.value(QLatin1String("single")).toBool() ? 1 : 0;
    return code;
}

int C7_ForkOnePU(C7HANDLE handle, const char *puid, C7HANDLE *unit)
{
    c7_session *session = as_session(handle);
    if (!session || !unit)
        return C7_ERR_PARAM;
    *unit = nullptr;
    request r;
    r.path = "/c7/pu/one?puid=" + percent_encoded(puid);
    QJsonObject answer;
    const int code = session_call(session, r, &answer);
    if (code != C7_OK)
        return code;
    if (!answer.value(QLatin1String("unit")).isObject())
        return C7_ERR_PROTOCOL;
    *unit = adopt(session, answer.value(QLatin1String("unit")).toObject());
    return C7_OK;
}

int C7_ForkPUList(C7HANDLE handle, C7HANDLE *units, unsigned int *count, unsigned int start)
{
    c7_session *session = as_session(handle);
    if (!session || !units || !count)
        return C7_ERR_PARAM;
    return fork_units(session, "/c7/pu/list", units, count, start);
}

// Unlike the unit lists, a room of 0 here writes no names at all. Entries that are not strings are
// copied as empty names.
int C7_GetSubDomain(C7HANDLE handle, char (*names)[C7_NAME_LEN], unsigned int *count)
{
    c7_session *session = as_session(handle);
    if (!session || !names || !count)
        return C7_ERR_PARAM;
    const unsigned room = *count;
    *count = 0;
    request r;
    r.path = "/c7/domains";
    QJsonObject answer;
    const int code = session_call(session, r, &answer);
    if (code != C7_OK)
        return code;
    if (!answer.value(QLatin1String("domains")).isArray())
        return C7_ERR_PROTOCOL;
    for (const QJsonValue &name : answer.value(QLatin1String("domains")).toArray()) {
        if (*count == room)
            break;
        copy_text(name.toString().toStdString(), names[(*count)++]);
    }
    return C7_OK;
}

int C7_ForkSubDomainPUList(C7HANDLE handle, const char *domain, C7HANDLE *units, unsigned int *count,
                           unsigned int start)
{
    c7_session *session = as_session(handle);
    if (!session || !domain || !units || !count)
        return C7_ERR_PARAM;
    return fork_units(session, "/c7/domain/pu/list?domain=" + percent_encoded(domain), units, count, start);
}

int C7_GetResourcePUID(C7HANDLE handle, char *puid)
{
    c7_resource *resource = as_resource(handle);
    if (!resource || !puid)
        return C7_ERR_PARAM;
    copy_text(resource->puid, puid);
    return C7_OK;
}

int C7_GetResourceType(C7HANDLE handle, char *type)
{
    c7_resource *resource = as_resource(handle);
    if (!resource || !type)
        return C7_ERR_PARAM;
    copy_text(resource->type, type);
    return C7_OK;
}

int C7_GetResourceUsable(C7HANDLE handle, int *usable)
{
    c7_resource *resource = as_resource(handle);
    if (!resource || !usable)
        return C7_ERR_PARAM;
    *usable = resource->usable ? 1 : 0;
    return C7_OK;
}

int C7_GetResourceName(C7HANDLE handle, char *name)
{
    c7_resource *resource = as_resource(handle);
    if (!resource || !name)
        return C7_ERR_PARAM;
    copy_text(resource->name, name);
    return C7_OK;
}

// The query runs on the session that forked the unit, and the child resources join that session's
// `owned` list.
int C7_ForkPUResource(C7HANDLE handle, C7HANDLE *resources, unsigned int *count)
{
    c7_resource *unit = as_resource(handle);
    if (!unit || !resources || !count)
        return C7_ERR_PARAM;
    const unsigned room = *count;
    *count = 0;
    request r;
    r.path = "/c7/pu/resources?puid=" + percent_encoded(unit->puid.c_str());
    QJsonObject answer;
    const int code = session_call(unit->session, r, &answer);
    if (code != C7_OK)
        return code;
    *count = room;
    return adopt_list(unit->session, answer, "resources", resources, count);
}

int C7_SC_UploadFile(C7HANDLE handle, C7HANDLE target_handle, unsigned int begin, unsigned int end,
                     const char *description, const char *purpose, const char *extension, C7HANDLE *stream)
{
    c7_session *session = as_session(handle);
    c7_resource *target = as_resource(target_handle);
    if (!session || !target || !stream)
        return C7_ERR_PARAM;
    *stream = nullptr;
    QJsonObject body;
    body.insert(QLatin1String("puid"), QString::fromStdString(target->puid));
    body.insert(QLatin1String("type"), QString::fromStdString(target->type));
    body.insert(QLatin1String("index"), target->index);
    // The times go in as JSON numbers, which are doubles, so the full unsigned range is kept.
    body.insert(QLatin1String("begin"), double(begin));
    body.insert(QLatin1String("end"), double(end));
    body.insert(QLatin1String("description"), QString::fromLocal8Bit(description ? description : ""));
    body.insert(QLatin1String("purpose"), QString::fromLocal8Bit(purpose ? purpose : ""));
    body.insert(QLatin1String("extension"), QString::fromLocal8Bit(extension ? extension : ""));
    request r;
    r.method = "POST";
    r.path = "/c7/upload/open";
    r.headers.push_back("Content-Type: application/json");
    r.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    QJsonObject answer;
    const int code = session_call(session, r, &answer);
    if (code != C7_OK)
        return code;
    const std::string id = answer.value(QLatin1String("stream")).toString().toStdString();
    if (id.empty())
        return C7_ERR_PROTOCOL;
    // The stream starts at sequence 0 and is freed only by `C7_StopStream`; `C7_Close` does not
    // touch it.
    auto *opened = new c7_stream;
    opened->session = session;
    opened->id = id;
    *stream = opened;
    return C7_OK;
}

int C7_SendUpLoadFile(C7HANDLE handle, const char *data, unsigned int length)
{
    c7_stream *stream = as_stream(handle);
    if (!stream || (length > 0 && !data))
        return C7_ERR_PARAM;
    request r;
    r.method = "POST";
    r.path = "/c7/upload/block";
    r.headers.push_back("Content-Type: application/octet-stream");
    r.headers.push_back("X-C7-Stream: " + stream->id);
    // The sequence number lets the platform tell a block sent again from the next one.
    r.headers.push_back("X-C7-Seq: " + std::to_string(stream->seq));
    // The body points at the caller's data without copying, which works because the call blocks
    // until the exchange ends.
    r.body = QByteArray::fromRawData(data ? data : "", int(length));
    QJsonObject answer;
    const int code = session_call(stream->session, r, &answer);
    // Only an accepted block advances the sequence number. After `C7_RESEND` the same block goes
    // again under the same number.
    if (code == C7_OK)
        ++stream->seq;
    return code;
}

int C7_StopStream(C7HANDLE handle)
{
    c7_stream *stream = as_stream(handle);
    if (!stream)
        return C7_ERR_PARAM;
    request r;
    r.method = "POST";
    r.path = "/c7/upload/stop";
    r.headers.push_back("X-C7-Stream: " + stream->id);
    QJsonObject answer;
    const int code = session_call(stream->session, r, &answer);
    // The stream is freed whatever the platform answered. The tag is zeroed first, so a stale
    // handle to this memory fails the tag check.
    stream->tag = 0;
    delete stream;
    return code;
}

int C7_Close(C7HANDLE handle)
{
    c7_session *session = as_session(handle);
    if (!session)
        return C7_ERR_PARAM;
    request r;
    r.method = "POST";
    r.path = "/c7/logout";
    QJsonObject answer;
    // The logout result is returned, but the session and its resources are freed even when the
    // logout failed.
    const int code = session_call(session, r, &answer);
    {
        const std::lock_guard<std::mutex> lock(session->owned_mutex);
        // Every forked resource loses its tag before the `owned` vector destroys it, so those
        // handles fail the tag check afterwards.
        for (auto &resource : session->owned)
            resource->tag = 0;
    }
    session->tag = 0;
    delete session;
    return code;
}

} // extern "C"
