/*
 * Runs a simulated video-management platform on libmicrohttpd, over HTTP or HTTPS, and answers
 * every request with a JSON body carrying a numeric code. For each request the daemon calls access
 * several times: first with no context so a body buffer can be allocated, then once per body
 * chunk, then once more to answer. completed frees the buffer afterwards. The last call of access
 * either hands off to hostile_answer when a hostile mode is set, or goes through respond, which
 * checks logins and session tokens and serves the unit tree and the upload streams. block keeps
 * upload data and writes the finished file. Sessions, streams, logs and the test switches share
 * one mutex, while the hostile mode and the stopping flag are atomics read without it.
 */
#include "platform_server.h"

#include <cstdio>

#include <microhttpd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace
{
// Error codes of the protocol (the same values the client library names).
constexpr int code_resend = 28673;
constexpr int code_auth = 28930;
constexpr int code_session = 28931;
constexpr int code_no_resource = 28932;
constexpr int code_refused = 28933;
constexpr int code_stream = 28934;
// Bodies above 4 MiB (4194304 bytes) are not buffered: the connection is flagged and later
// answered 413 with code_refused.
constexpr int max_body = 4 * 1024 * 1024;

// Per-request state that MHD keeps in *con_cls between calls of access; it lives from the first
// call of a request until completed deletes it.
struct connection_context
{
    QByteArray body;
    bool too_large = false;
};

// Every answer body starts as {"code": n}, and callers insert any further fields into it.
QJsonObject code_only(int code)
{
    return QJsonObject{{QStringLiteral("code"), code}};
}

// Header names are lowercased so respond can look up "x-c7-session" and the other headers whatever
// case the client sent; a null value becomes an empty string and a repeated header keeps its last
// value.
MHD_Result collect_header(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    static_cast<QHash<QString, QString> *>(cls)->insert(QString::fromLatin1(key).toLower(),
                                                        QString::fromUtf8(value ? value : ""));
    return MHD_YES;
}

// Argument names keep their case; a repeated key keeps the last value because insert replaces.
MHD_Result collect_argument(void *cls, MHD_ValueKind, const char *key, const char *value)
{
    static_cast<QMap<QString, QString> *>(cls)->insert(QString::fromUtf8(key), QString::fromUtf8(value ? value : ""));
    return MHD_YES;
}

// Runs when MHD ends a request, whether it succeeded or failed; nulling *con_cls means the next
// request on the same connection starts in access with a fresh, empty context.
void completed(void *, MHD_Connection *, void **con_cls, MHD_RequestTerminationCode)
{
    delete static_cast<connection_context *>(*con_cls);
    *con_cls = nullptr;
}

MHD_Result access(void *cls, MHD_Connection *connection, const char *url, const char *method, const char *,
                  const char *upload_data, size_t *upload_size, void **con_cls)
{
    auto *server = static_cast<platform_server *>(cls);
    auto *context = static_cast<connection_context *>(*con_cls);
    // On the first call of a request there is no context yet; MHD expects MHD_YES without a
    // response here so that it can pass the body in later calls.
    if (!context) {
        *con_cls = new connection_context;
        return MHD_YES;
    }
    // Every chunk is consumed by zeroing *upload_size, even once the limit is crossed, so the
    // request can run to its end and be answered 413; for example, a 1-byte chunk arriving after
    // exactly 4 MiB sets too_large.
    if (*upload_size != 0) {
        if (context->body.size() + qint64(*upload_size) > max_body)
            context->too_large = true;
        else
            context->body.append(upload_data, int(*upload_size));
        *upload_size = 0;
        return MHD_YES;
    }
    // Hostile mode bypasses routing, including the session check; the callback lets hostile_answer
    // sleep in short steps and give up once stop() is called, and a null response refuses the
    // request with MHD_NO.
    const hostile_answer::mode hostile = server->hostile_mode();
    if (hostile != hostile_answer::off) {
        MHD_Response *response =
            hostile_answer::create(hostile, [server](int ms) { return server->wait_or_stop(ms); });
        if (!response)
            return MHD_NO;
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }
    platform_server::reply answer;
    if (context->too_large) {
        answer.status = 413; // content too large
        answer.body = code_only(code_refused);
    } else {
        QHash<QString, QString> headers;
        QMap<QString, QString> query;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &headers);
        MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect_argument, &query);
        answer = server->respond(QByteArray(method), QString::fromUtf8(url), query, headers, context->body);
    }
    // MHD_RESPMEM_MUST_COPY makes MHD copy the buffer, so text may go out of scope after queueing;
    // queueing holds its own reference, so destroying the response here drops only ours.
    const QByteArray text = QJsonDocument(answer.body).toJson(QJsonDocument::Compact);
    MHD_Response *response =
        MHD_create_response_from_buffer(size_t(text.size()), const_cast<char *>(text.constData()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "application/json");
    const MHD_Result result = MHD_queue_response(connection, unsigned(answer.status), response);
    MHD_destroy_response(response);
    return result;
}
} // namespace

platform_server::~platform_server()
{
    // Stopping the daemon here keeps request threads from calling back into a destroyed object.
    stop();
}

bool platform_server::start(const platform_options &wanted)
{
    // A restart is allowed: any running daemon is torn down first, and stopping is cleared
    // afterwards so wait_or_stop in new requests does not return at once.
    stop();
    stopping = false;
    options = wanted;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    // inet_pton returns 1 only for valid dotted IPv4 text; the bind address then comes from
    // MHD_OPTION_SOCK_ADDR.
    if (::inet_pton(AF_INET, options.address.toLatin1().constData(), &address.sin_addr) != 1) {
        error = QStringLiteral("not an IPv4 address: %1").arg(options.address);
        return false;
    }
    if (!options.store_dir.isEmpty() && !QDir().mkpath(options.store_dir)) {
        error = QStringLiteral("cannot make the store folder %1").arg(options.store_dir);
        return false;
    }
    // TLS needs both the certificate and the key; with only one of them set the platform serves
    // plain HTTP.
    const bool tls = !options.tls_certificate.isEmpty() && !options.tls_key.isEmpty();
    if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
        error = QStringLiteral("this libmicrohttpd has no TLS");
        return false;
    }
    // MHD keeps pointers to the PEM texts while it runs; `options` holds them (terminated) until stop.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG;
    // One thread per connection lets a request that sleeps (a block delay or a hostile answer)
    // hold up only its own client, which is why the shared state is locked.
    if (tls) {
        flags |= MHD_USE_TLS;
        // Address reuse lets a test restart on the same port straight away; idle connections are
        // dropped after 30 seconds.
        daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, access, this, MHD_OPTION_SOCK_ADDR, &address,
                                  MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, MHD_OPTION_NOTIFY_COMPLETED, completed, this,
                                  MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_HTTPS_MEM_CERT,
                                  options.tls_certificate.constData(), MHD_OPTION_HTTPS_MEM_KEY,
                                  options.tls_key.constData(), MHD_OPTION_END);
    } else {
        daemon = MHD_start_daemon(flags, options.port, nullptr, nullptr, access, this, MHD_OPTION_SOCK_ADDR, &address,
                                  MHD_OPTION_LISTENING_ADDRESS_REUSE, 1, MHD_OPTION_NOTIFY_COMPLETED, completed, this,
                                  MHD_OPTION_CONNECTION_TIMEOUT, 30u, MHD_OPTION_END);
    }
    if (!daemon) {
        error = QStringLiteral("cannot listen on %1:%2").arg(options.address).arg(options.port);
        return false;
    }
    return true;
}

void platform_server::stop()
{
    // The flag is set before the daemon stops so requests sleeping in wait_or_stop wake within 20
    // ms instead of running out their full wait; calling stop twice is harmless since daemon is
    // nulled.
    stopping = true;
    if (daemon)
        MHD_stop_daemon(daemon);
    daemon = nullptr;
}

bool platform_server::wait_or_stop(int ms) const
{
    // Sleeps in 20 ms steps, so the wait rounds up: ms = 50 sleeps at waited 0, 20 and 40, 60 ms
    // in all, while ms = 0 does not sleep.
    for (int waited = 0; waited < ms && !stopping.load(); waited += 20)
        QThread::msleep(20);
    return stopping.load();
}

QString platform_server::error_text() const
{
    return error;
}

void platform_server::set_resend(int count)
{
    QMutexLocker lock(&mutex);
    // A negative count is stored as it is; block counts down only positive values, so -1 answers
    // every block.
    resend = count;
}

void platform_server::set_refuse_streams(bool on)
{
    QMutexLocker lock(&mutex);
    refuse = on;
}

void platform_server::set_final_code(int code)
{
    QMutexLocker lock(&mutex);
    final_code = code;
}

void platform_server::set_block_delay(int ms)
{
    QMutexLocker lock(&mutex);
    block_delay_ms = ms;
}

QList<platform_server::stream_record> platform_server::streams() const
{
    QMutexLocker lock(&mutex);
    // Returns a copy taken under the lock, so a test gets a consistent snapshot while requests
    // keep running.
    return stream_list;
}

QStringList platform_server::logins() const
{
    QMutexLocker lock(&mutex);
    return login_log;
}

int platform_server::open_sessions() const
{
    QMutexLocker lock(&mutex);
    return sessions.size();
}

QStringList platform_server::stored_files() const
{
    QMutexLocker lock(&mutex);
    return stored;
}

QJsonObject platform_server::unit_json(const QString &puid, const QString &name, bool usable) const
{
    return QJsonObject{{QStringLiteral("puid"), puid},
                       {QStringLiteral("type"), QStringLiteral("SELF")},
                       {QStringLiteral("index"), 0},
                       {QStringLiteral("usable"), usable},
                       {QStringLiteral("name"), name}};
}

// Units of the root domain (`domain` empty) are "PU00001".."PUnnnnn"; every tenth is offline.
QJsonObject platform_server::units_page(const QString &domain, int start, int count) const
{
    // Root pages count up to options.units and sub-domain pages up to domain_units.
    const int total = domain.isEmpty() ? options.units : options.domain_units;
    QJsonArray units;
    // The page size is clamped to 0..100; for example, start 120 and count 100 with 130 units
    // gives PU00121..PU00130, with PU00130 unusable because 130 % 10 == 0.
    for (int i = start; i < total && units.size() < qBound(0, count, 100); ++i) {
        if (domain.isEmpty())
            units.append(unit_json(QStringLiteral("PU%1").arg(i + 1, 5, 10, QLatin1Char('0')),
                                   QStringLiteral("unit %1").arg(i + 1), (i + 1) % 10 != 0));
        else
            units.append(unit_json(QStringLiteral("%1-PU%2").arg(domain).arg(i + 1, 2, 10, QLatin1Char('0')),
                                   QStringLiteral("%1 unit %2").arg(domain).arg(i + 1), true));
    }
    QJsonObject answer = code_only(0);
    answer.insert(QStringLiteral("units"), units);
    return answer;
}

namespace
{
// "PU00130" is accepted while units is at least 130 because mid(2) is "00130", which toInt reads
// as 130; other ids must be "<domain>-PU<n>" with a listed domain, so "west-PU03" passes with 3
// domain units and "west-PU04" fails.
bool known_unit(const platform_options &options, const QString &puid)
{
    if (puid.startsWith(QLatin1String("PU"))) {
        bool ok = false;
        const int n = puid.mid(2).toInt(&ok);
        return ok && n >= 1 && n <= options.units;
    }
    const QString domain = puid.section(QLatin1Char('-'), 0, 0);
    bool ok = false;
    const int n = puid.section(QLatin1String("-PU"), 1).toInt(&ok);
    return options.domains.contains(domain) && ok && n >= 1 && n <= options.domain_units;
}
} // namespace

platform_server::reply platform_server::respond(const QByteArray &method, const QString &path,
                                                const QMap<QString, QString> &query,
                                                const QHash<QString, QString> &headers, const QByteArray &body)
{
    reply answer;
    const bool post = method == "POST";
    // A body that is not a JSON object gives an empty object, so every field lookup is empty and a
    // login fails with code_auth.
    const QJsonObject json = QJsonDocument::fromJson(body).object();

    if (post && (path == QLatin1String("/c7/login") || path == QLatin1String("/c7/gateway/login"))) {
        const QString user = json.value(QLatin1String("user")).toString();
        if (user != options.user || json.value(QLatin1String("password")).toString() != options.password
            || json.value(QLatin1String("epid")).toString() != options.epid) {
            answer.body = code_only(code_auth);
            return answer;
        }
        // Each successful login adds a new random token, and earlier tokens stay valid, so two
        // logins count as two open sessions.
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QMutexLocker lock(&mutex);
        sessions.insert(token, user);
        login_log.append((path.startsWith(QLatin1String("/c7/gateway")) ? QStringLiteral("gateway ")
                                                                         : QStringLiteral("direct "))
                         + user);
        answer.body = code_only(0);
        answer.body.insert(QStringLiteral("session"), token);
        return answer;
    }

    // Every request other than a login needs a known token; a missing header gives an empty token,
    // which is never stored, and the rejection still has HTTP status 200.
    const QString token = headers.value(QStringLiteral("x-c7-session"));
    {
        QMutexLocker lock(&mutex);
        if (!sessions.contains(token)) {
            answer.body = code_only(code_session);
            return answer;
        }
    }

    if (post && path == QLatin1String("/c7/logout")) {
        QMutexLocker lock(&mutex);
        // Once removed, the token fails the check above on every later request.
        sessions.remove(token);
        answer.body = code_only(0);
    } else if (path == QLatin1String("/c7/platform")) {
        answer.body = code_only(0);
        answer.body.insert(QStringLiteral("single"), options.single_unit);
    } else if (path == QLatin1String("/c7/pu/one")) {
        answer.body = code_only(0);
        answer.body.insert(QStringLiteral("unit"), unit_json(QStringLiteral("PU00001"), QStringLiteral("unit 1"), true));
    } else if (path == QLatin1String("/c7/pu/list")) {
        // A missing start reads as 0 and a missing count defaults to 100.
        answer.body = units_page(QString(), query.value(QStringLiteral("start")).toInt(),
                                 query.value(QStringLiteral("count"), QStringLiteral("100")).toInt());
    } else if (path == QLatin1String("/c7/domains")) {
        answer.body = code_only(0);
        answer.body.insert(QStringLiteral("domains"), QJsonArray::fromStringList(options.domains));
    } else if (path == QLatin1String("/c7/domain/pu/list")) {
        const QString domain = query.value(QStringLiteral("domain"));
        if (!options.domains.contains(domain))
            answer.body = code_only(code_no_resource);
        else
            answer.body = units_page(domain, query.value(QStringLiteral("start")).toInt(),
                                     query.value(QStringLiteral("count"), QStringLiteral("100")).toInt());
    } else if (path == QLatin1String("/c7/pu/resources")) {
        const QString puid = query.value(QStringLiteral("puid"));
        if (!known_unit(options, puid)) {
            answer.body = code_only(code_no_resource);
            return answer;
        }
        // Every known unit reports the same two resources: storage "SC" and camera "IV", both with
        // index 0.
        QJsonArray resources;
        resources.append(QJsonObject{{QStringLiteral("puid"), puid}, {QStringLiteral("type"), QStringLiteral("SC")},
                                     {QStringLiteral("index"), 0}, {QStringLiteral("usable"), true},
                                     {QStringLiteral("name"), QStringLiteral("storage")}});
        resources.append(QJsonObject{{QStringLiteral("puid"), puid}, {QStringLiteral("type"), QStringLiteral("IV")},
                                     {QStringLiteral("index"), 0}, {QStringLiteral("usable"), true},
                                     {QStringLiteral("name"), QStringLiteral("camera")}});
        answer.body = code_only(0);
        answer.body.insert(QStringLiteral("resources"), resources);
    } else if (post && path == QLatin1String("/c7/upload/open")) {
        const QString puid = json.value(QLatin1String("puid")).toString();
        const QString type = json.value(QLatin1String("type")).toString();
        QMutexLocker lock(&mutex);
        // An unknown unit is checked before the refusal switch; a target type other than "SC" is
        // refused even when refusals are off.
        if (!known_unit(options, puid)) {
            answer.body = code_only(code_no_resource);
        } else if (refuse || type != QLatin1String("SC")) {
            answer.body = code_only(code_refused);
            // Said on the console so a test can count the refusals its client met.
            std::printf("platform upload refused\n");
            std::fflush(stdout);
        } else {
            stream_record record;
            // Stream ids run "S1", "S2" and so on from next_id, and none is reused within a run of
            // the object.
            record.id = QStringLiteral("S%1").arg(next_id++);
            record.puid = puid;
            record.type = type;
            stream_list.append(record);
            stream_data.insert(record.id, QByteArray());
            answer.body = code_only(0);
            answer.body.insert(QStringLiteral("stream"), record.id);
        }
    } else if (post && path == QLatin1String("/c7/upload/block")) {
        bool ok = false;
        // A missing or non-numeric sequence header is answered code_stream before the stream is
        // even looked up.
        const int seq = headers.value(QStringLiteral("x-c7-seq")).toInt(&ok);
        if (!ok) {
            answer.body = code_only(code_stream);
            return answer;
        }
        return block(headers.value(QStringLiteral("x-c7-stream")), seq, body);
    } else if (post && path == QLatin1String("/c7/upload/stop")) {
        const QString id = headers.value(QStringLiteral("x-c7-stream"));
        QMutexLocker lock(&mutex);
        // The answer stays code_stream unless a matching stream that is not yet stopped is found;
        // stopping drops its buffered data, and any later block on it gets code_stream.
        answer.body = code_only(code_stream);
        for (stream_record &record : stream_list) {
            if (record.id == id && !record.stopped) {
                record.stopped = true;
                stream_data.remove(id);
                answer.body = code_only(0);
            }
        }
    } else {
        answer.status = MHD_HTTP_NOT_FOUND;
        answer.body = code_only(code_no_resource);
    }
    return answer;
}

platform_server::reply platform_server::block(const QString &id, int seq, const QByteArray &data)
{
    // The delay is read under the lock but slept without it, so other requests are not held up
    // while this block waits.
    int delay = 0;
    {
        QMutexLocker lock(&mutex);
        delay = block_delay_ms;
    }
    if (delay > 0)
        QThread::msleep(ulong(delay));

    reply answer;
    QMutexLocker lock(&mutex);
    stream_record *record = nullptr;
    for (stream_record &candidate : stream_list)
        if (candidate.id == id)
            record = &candidate;
    if (!record || record->stopped || record->finished) {
        answer.body = code_only(code_stream);
        return answer;
    }
    // sends counts every block that reaches a live stream, including the ones answered
    // code_resend.
    ++record->sends;
    // With set_resend(2), the first two blocks are answered code_resend and not kept, and the
    // third is handled normally.
    if (resend != 0) {
        if (resend > 0)
            --resend;
        answer.body = code_only(code_resend);
        return answer;
    }
    // A block whose answer was lost comes again with the same number; it is kept once.
    if (last_seq.value(id, -1) == seq) {
        answer.body = code_only(0);
        return answer;
    }
    last_seq.insert(id, seq);
    // The size of the closing empty block is recorded too, as 0.
    record->blocks.append(data.size());
    if (!data.isEmpty()) {
        stream_data[id].append(data);
        answer.body = code_only(0);
        return answer;
    }
    // The stream is marked finished before final_code is checked, so when a final code is set the
    // stream is still closed, and its data stays buffered and is never written.
    record->finished = true;
    if (final_code != 0) {
        answer.body = code_only(final_code);
        return answer;
    }
    // Files are named after the stream in a folder per unit, such as <store>/PU00001/S1.jpg; when
    // store_dir is empty the answer is 0 and nothing is written.
    if (!options.store_dir.isEmpty()) {
        const QString folder = QDir(options.store_dir).filePath(record->puid);
        QDir().mkpath(folder);
        const QString file_path = QDir(folder).filePath(id + QStringLiteral(".jpg"));
        QFile file(file_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(stream_data.value(id)) != stream_data.value(id).size()) {
            // A failed write answers code_refused, yet the stream stays finished, so a retried
            // closing block gets code_stream.
            answer.body = code_only(code_refused);
            return answer;
        }
        record->stored = file_path;
        stored.append(file_path);
    }
    answer.body = code_only(0);
    return answer;
}
