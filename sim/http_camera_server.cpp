/*
 * Simulates the camera's HTTP CGI on one or more ports with libmicrohttpd, one thread per
 * connection. uri_logged stores each request's raw target. access checks the method and
 * credentials, records the request and applies the silent, delay and hostile settings. It then
 * hands the target to respond, which builds settings, time, media and status pages from the
 * server's own tables and the shared gimbal_state. File downloads are streamed block by block
 * through read_file_block, which can throttle, stall or cut them. The tables are guarded by mutex,
 * and stopping with stop_signal wakes every handler sleeping in wait_or_stop.
 */
#include "http_camera_server.h"

#include "gimbal_state.h"
#include "media_store.h"

#include <varnak/device_codes.h>

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QPolygonF>
#include <QRandomGenerator>

#include <microhttpd.h>

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>

namespace
{
// One realm serves both the basic and the digest challenge, and both check the same fixed user
// name and password.
const char realm[] = "Login to camera";
const char user_name[] = "admin";
const char user_password[] = "pqlaz";

QByteArray ok_text()
{
    return QByteArrayLiteral("OK\r\n");
}

QByteArray error_text_body()
{
    return QByteArrayLiteral("Error\r\nBad Request!\r\n");
}

// The formats are tried in order and the first valid parse wins. Any other text gives an invalid
// QDateTime, which setCurrentTime and setDate answer with 400 and which findFile treats as not
// started.
QDateTime parse_camera_time(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char *format : {"yyyy-M-d H:m:s", "yyyy-MM-dd HH:mm:ss", "yyyyMMddTHHmmss"}) {
        const QDateTime time = QDateTime::fromString(trimmed, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    return QDateTime();
}

// The first pair with that key wins; a missing key gives an empty string, which toInt reads as not
// numeric.
QString value_of(const QList<QPair<QString, QString>> &query, const QString &key)
{
    for (const auto &item : query)
        if (item.first == key)
            return item.second;
    return QString();
}

// Settings of a fresh camera. Keys are what the CGI uses; B4700 values are kept under "B4700.<name>".
QMap<QString, QString> default_settings()
{
    // Built anew for each server at construction, so set_setting and setConfig change only that
    // server's table. getConfig serves these keys by their part before '['.
    return {
        {QStringLiteral("VideoInDayNight[0][0].Mode"), QStringLiteral("Color")},
        {QStringLiteral("VideoInDefog[0][0].Mode"), QStringLiteral("Off")},
        {QStringLiteral("VideoInExposure[0][0].Mode"), QStringLiteral("0")},
        {QStringLiteral("VideoInWhiteBalance[0][0].Mode"), QStringLiteral("Auto")},
        {QStringLiteral("VideoInMode[0].TimeSection[0][0]"), QStringLiteral("1 00:00:00-24:00:00")},
        {QStringLiteral("B4700.ApertureMode"), QStringLiteral("0")},
        {QStringLiteral("B4700.ExposureCompensation"), QStringLiteral("6")},
        {QStringLiteral("B4700.ImageQuality"), QStringLiteral("1")},
        {QStringLiteral("B4700.ImageSize"), QStringLiteral("1")},
        {QStringLiteral("B4700.IsoMode"), QStringLiteral("0")},
        {QStringLiteral("B4700.SDStatus"), QStringLiteral("0")},
        {QStringLiteral("B4700.ShootMode"), QStringLiteral("0")},
        {QStringLiteral("B4700.ShutterSpeedMode"), QStringLiteral("0")},
    };
}

// B4700 getter actions and setter actions, both onto the stored value they read or write.
const QHash<QString, QString> &b4700_getters()
{
    // Getter and setter names differ, so two actions reach each stored key. getSDStatus has no
    // setter, so the card status changes only through set_setting or setConfig.
    static const QHash<QString, QString> map{
        {QStringLiteral("getApertureMode"), QStringLiteral("B4700.ApertureMode")},
        {QStringLiteral("getExposureCompensation"), QStringLiteral("B4700.ExposureCompensation")},
        {QStringLiteral("getImageQuality"), QStringLiteral("B4700.ImageQuality")},
        {QStringLiteral("getImageSize"), QStringLiteral("B4700.ImageSize")},
        {QStringLiteral("getIsoMode"), QStringLiteral("B4700.IsoMode")},
        {QStringLiteral("getSDStatus"), QStringLiteral("B4700.SDStatus")},
        {QStringLiteral("getShootMode"), QStringLiteral("B4700.ShootMode")},
        {QStringLiteral("getShutterSpeedMode"), QStringLiteral("B4700.ShutterSpeedMode")},
    };
    return map;
}

const QHash<QString, QString> &b4700_setters()
{
    static const QHash<QString, QString> map{
        {QStringLiteral("apertureMode"), QStringLiteral("B4700.ApertureMode")},
        {QStringLiteral("exposureCompensationMode"), QStringLiteral("B4700.ExposureCompensation")},
        {QStringLiteral("setImageQuality"), QStringLiteral("B4700.ImageQuality")},
        {QStringLiteral("setImageSize"), QStringLiteral("B4700.ImageSize")},
        {QStringLiteral("isoMode"), QStringLiteral("B4700.IsoMode")},
        {QStringLiteral("shootMode"), QStringLiteral("B4700.ShootMode")},
        {QStringLiteral("shutterSpeedMode"), QStringLiteral("B4700.ShutterSpeedMode")},
    };
    return map;
}

// The fallback snapshot picture uses 12 pixels per degree times zoom, and the horizon moves down
// as the camera tilts up: tilt 5 at zoom 1 puts it at 180 + 60 = 240. The sky's height is clamped
// to the picture; the ground rectangle may reach past the bottom and is clipped by the painter.
QImage horizon_view(const gimbal_snapshot &pose)
{
    const int width = 640;
    const int height = 360;
    QImage image(width, height, QImage::Format_RGB32);
    const double pixels_per_degree = 12.0 * pose.zoom;
    const double horizon = height / 2.0 + pose.tilt_deg * pixels_per_degree;
    QPainter painter(&image);
    painter.fillRect(QRectF(0, 0, width, qBound(0.0, horizon, double(height))), QColor(110, 160, 220));
    painter.fillRect(QRectF(0, horizon, width, height), QColor(90, 120, 60));
    // Field stripes every 10 degrees of pan, so a turn shows in the picture.
    painter.setPen(QPen(QColor(60, 90, 40), 3));
    // Marks fall on multiples of 10 from pan - 40/zoom to pan + 40/zoom; pan 23 at zoom 1 gives
    // -20, -10, ... 60. Each line starts on the horizon and ends three times as far from the
    // centre at the bottom. At zoom 1 the marks span 960 pixels, so the outer ones lie outside the
    // 640-pixel picture.
    const double first = std::floor((pose.pan_deg - 40.0 / pose.zoom) / 10.0) * 10.0;
    for (double mark = first; mark < pose.pan_deg + 40.0 / pose.zoom; mark += 10.0) {
        const double x = width / 2.0 + (mark - pose.pan_deg) * pixels_per_degree;
        painter.drawLine(QPointF(x, horizon), QPointF(width / 2.0 + (x - width / 2.0) * 3.0, height));
    }
    painter.end();
    return image;
}
} // namespace

// One per daemon, passed to access as its cls so a request knows which port it came in on. Owned
// by listeners and deleted in stop after the daemons.
struct http_camera_server::listener
{
    http_camera_server *server;
    quint16 port;
};

// Created by uri_logged for each request and deleted by completed; target is the raw, undecoded
// path and query.
struct http_camera_server::request_context
{
    QByteArray target;
};

namespace
{
// Owned by the libmicrohttpd response and deleted in free_file_transfer. rate points at the
// server's atomic, so set_transfer_rate reaches transfers already running; stall_after and cut_at
// are fixed when the transfer starts.
struct file_transfer
{
    http_camera_server *server;
    media_store *store;
    QString path;
    qint64 size;
    qint64 sent = 0;
    std::atomic<qint64> *rate;
    qint64 stall_after = -1;
    qint64 cut_at = -1; // a refused file ends with an error here
    const std::atomic<bool> *stopping;
    std::function<bool(int)> wait;
    std::function<void()> on_abort;
};

// Checks for a stop first, then throttles, then trims the block at the cut and stall points, in
// that order, before reading from the store.
ssize_t read_file_block(void *cls, uint64_t pos, char *buf, size_t max)
{
    auto *transfer = static_cast<file_transfer *>(cls);
    if (transfer->stopping->load())
        return MHD_CONTENT_READER_END_WITH_ERROR;
    qint64 length = qint64(max);
    const qint64 rate = transfer->rate->load();
    if (rate > 0) {
        // Blocks of about 20 ms of data each, so progress can be watched and a cancel lands mid-file.
        length = qBound<qint64>(512, rate / 50, qint64(max));
        // Example: 100000 bytes/s gives 2000-byte blocks with a 20 ms wait before each; 10000
        // bytes/s gives 200, raised to 512, with a 51 ms wait. A rate of 0 or less sends whole
        // buffers without waiting.
        if (transfer->wait(int(length * 1000 / rate)))
            return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    if (transfer->cut_at >= 0) {
        // At or past the cut the response fails, so the client gets fewer bytes than the announced
        // length; before the cut, the block stops exactly at it.
        if (qint64(pos) >= transfer->cut_at)
            return MHD_CONTENT_READER_END_WITH_ERROR;
        length = qMin(length, transfer->cut_at - qint64(pos));
    }
    if (transfer->stall_after >= 0) {
        // A stall keeps the connection open without sending anything until the server stops.
        if (qint64(pos) >= transfer->stall_after) {
            transfer->wait(-1); // silent until the server stops
            return MHD_CONTENT_READER_END_WITH_ERROR;
        }
        length = qMin(length, transfer->stall_after - qint64(pos));
    }
    const QByteArray block = transfer->store->read(transfer->path, qint64(pos), length);
    // An empty read ends the body, whether the file is finished or the store returns nothing.
    if (block.isEmpty())
        return MHD_CONTENT_READER_END_OF_STREAM;
    std::memcpy(buf, block.constData(), size_t(block.size()));
    // sent is the end of the last block handed over; free_file_transfer compares it with the size.
    transfer->sent = qint64(pos) + block.size();
    return block.size();
}

// Runs when libmicrohttpd destroys the response. Any end before the full size (an error, a client
// gone, a stop or a cut) counts as an aborted transfer.
void free_file_transfer(void *cls)
{
    auto *transfer = static_cast<file_transfer *>(cls);
    if (transfer->sent < transfer->size)
        transfer->on_abort();
    delete transfer;
}
} // namespace

struct http_camera_callbacks
{
    // Runs before access for each request; the returned pointer becomes that request's *con_cls.
    static void *uri_logged(void *cls, const char *uri, MHD_Connection *)
    {
        Q_UNUSED(cls)
        auto *context = new http_camera_server::request_context;
        context->target = QByteArray(uri);
        return context;
    }

    // Runs however the request ends, so the context is freed after errors and refusals too.
    static void completed(void *, MHD_Connection *, void **con_cls, MHD_RequestTerminationCode)
    {
        delete static_cast<http_camera_server::request_context *>(*con_cls);
        *con_cls = nullptr;
    }

    static MHD_Result queue_text(MHD_Connection *connection, int status, const QByteArray &body,
                                 const QByteArray &type = "text/plain")
    {
        // MUST_COPY lets body go out of scope after the call. The response is released right after
        // queuing, leaving libmicrohttpd with its own reference.
        MHD_Response *response =
            MHD_create_response_from_buffer(size_t(body.size()), const_cast<char *>(body.constData()), MHD_RESPMEM_MUST_COPY);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type.constData());
        const MHD_Result result = MHD_queue_response(connection, unsigned(status), response);
        MHD_destroy_response(response);
        return result;
    }

    static MHD_Result queue_hostile(MHD_Connection *connection, http_camera_server *server, hostile_answer::mode mode)
    {
        // A wait of 0 only checks for a stop, so read_body's per-buffer check does not sleep. A
        // positive wait sleeps until the time passes or the server stops.
        MHD_Response *response =
            hostile_answer::create(mode, [server](int ms) { return ms > 0 ? server->wait_or_stop(ms) : server->is_stopping(); });
        if (!response)
            return MHD_NO;
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }

    static bool authenticate(http_camera_server *server, MHD_Connection *connection, MHD_Result *queued)
    {
        // Auth mode none lets every request in, basic checks a user name and password, and any
        // other value means digest.
        const QString mode = server->options.auth;
        if (mode == QLatin1String("none"))
            return true;
        static const QByteArray denied("<html><body>401 Unauthorized</body></html>");
        // The denial page is a static buffer, so PERSISTENT is enough; it is queued only when the
        // check fails.
        MHD_Response *response = MHD_create_response_from_buffer(size_t(denied.size()),
                                                                 const_cast<char *>(denied.constData()),
                                                                 MHD_RESPMEM_PERSISTENT);
        bool accepted = false;
        if (mode == QLatin1String("basic")) {
            char *password = nullptr;
            char *user = MHD_basic_auth_get_username_password(connection, &password);
            // Both pointers are checked before comparing, since the request may carry no
            // credentials or no password.
            accepted = user && password && std::strcmp(user, user_name) == 0
                && std::strcmp(password, user_password) == 0;
            MHD_free(user);
            MHD_free(password);
            if (!accepted)
                *queued = MHD_queue_basic_auth_fail_response(connection, realm, response);
        } else {
            char *user = MHD_digest_auth_get_username(connection);
            int check = MHD_NO;
            if (user) {
                // Nonces stay valid for 300 seconds. An invalid nonce sets the stale flag in the
                // new challenge, so the client can retry with the same credentials.
                check = MHD_digest_auth_check2(connection, realm, user_name, user_password, 300, MHD_DIGEST_ALG_MD5);
                MHD_free(user);
            }
            accepted = check == MHD_YES;
            if (!accepted)
                *queued = MHD_queue_auth_fail_response2(connection, realm, "c0ffee", response,
                                                        check == MHD_INVALID_NONCE ? MHD_YES : MHD_NO,
                                                        MHD_DIGEST_ALG_MD5);
        }
        MHD_destroy_response(response);
        // On success nothing is queued, and queued keeps the caller's MHD_NO.
        return accepted;
    }

    static MHD_Result access(void *cls, MHD_Connection *connection, const char *, const char *method, const char *,
                             const char *, size_t *upload_size, void **con_cls)
    {
        auto *where = static_cast<http_camera_server::listener *>(cls);
        http_camera_server *server = where->server;
        auto *context = static_cast<http_camera_server::request_context *>(*con_cls);
        // A request with a body comes through here once per chunk of it. Setting the size to 0
        // discards the chunk, and only the final call, with no data left, answers.
        if (*upload_size != 0) {
            *upload_size = 0; // the CGI takes no bodies
            return MHD_YES;
        }
        // Other methods get 405 before the credential check and are not recorded.
        if (std::strcmp(method, "GET") != 0 && std::strcmp(method, "HEAD") != 0)
            return queue_text(connection, MHD_HTTP_METHOD_NOT_ALLOWED, error_text_body());

        MHD_Result queued = MHD_NO;
        http_camera_server::request_record entry;
        entry.port = where->port;
        entry.target = context ? context->target : QByteArray();
        entry.authenticated = authenticate(server, connection, &queued);
        // Every GET or HEAD is logged, authenticated or not; answered_targets later filters out
        // the refused ones.
        server->record(entry);
        if (!entry.authenticated)
            return queued;

        // Silent: the request hangs, as on a camera whose web server froze; when the camera
        // speaks again (set_silent(false)) the waiting requests are answered.
        while (server->silent.load()) {
            // Each connection has its own thread, so blocking here holds up only this request. It
            // rechecks every 100 ms and drops the connection if the server stops.
            if (server->wait_or_stop(100))
                return MHD_NO;
        }
        // The delay starts only after silence ends, so the two add up.
        if (server->delay_ms.load() > 0 && server->wait_or_stop(server->delay_ms.load()))
            return MHD_NO;

        // Hostile answers take precedence even over scripted ones, which respond checks before its
        // own routes.
        const hostile_answer::mode hostile = server->hostile_for(entry.target);
        if (hostile != hostile_answer::off)
            return queue_hostile(connection, server, hostile);

        const http_camera_server::answer reply = server->respond(entry.target);
        if (reply.file_path.isEmpty())
            return queue_text(connection, reply.status, reply.body, reply.content_type);

        // Files are streamed. The size is taken from the store now, and a refused file is cut at
        // half its size, so a 1000-byte file fails at byte 500.
        auto *transfer = new file_transfer;
        transfer->server = server;
        transfer->store = server->store;
        transfer->path = reply.file_path;
        transfer->size = server->store->size_of(reply.file_path);
        transfer->rate = &server->transfer_rate;
        transfer->stall_after = server->stall_after.load();
        if (server->is_refused(reply.file_path))
            transfer->cut_at = transfer->size / 2;
        transfer->stopping = &server->stopping;
        transfer->wait = [server](int ms) { return server->wait_or_stop(ms); };
        // Runs on a connection thread, hence the lock around the counter.
        transfer->on_abort = [server] {
            QMutexLocker lock(&server->mutex);
            ++server->aborted;
        };
        MHD_Response *response = MHD_create_response_from_callback(uint64_t(transfer->size), 64 * 1024, read_file_block,
                                                                   transfer, free_file_transfer);
        MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.content_type.constData());
        const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
        MHD_destroy_response(response);
        return result;
    }
};

// Without a store the server makes and owns one filled with the default items. The clock offset is
// published to the shared state, so describe's camera_time and getCurrentTime agree from the
// start.
http_camera_server::http_camera_server(gimbal_state *state, media_store *store)
    : state(state)
    , store(store)
    , settings(default_settings())
{
    if (!this->store) {
        own_store = std::make_unique<media_store>();
        own_store->add_default_items();
        this->store = own_store.get();
    }
    if (state) {
        const qint64 offset = clock_offset_s;
        state->update([offset](gimbal_snapshot &s) { s.camera_clock_offset_s = offset; });
    }
}

http_camera_server::~http_camera_server()
{
    stop();
}

bool http_camera_server::start(const http_camera_options &wanted)
{
    // Stops any daemons still running, so start can be called again with new options; the live
    // delay, silence and rate are reset from the options.
    stop();
    options = wanted;
    stopping = false;
    delay_ms = wanted.delay_ms;
    silent = wanted.silent;
    transfer_rate = wanted.transfer_rate;

    // The daemon keeps a pointer to this seed for as long as it runs.
    for (unsigned char &byte : nonce_seed)
        byte = static_cast<unsigned char>(QRandomGenerator::global()->bounded(256));

    // One daemon per port, all on the same address. Any failure stops the daemons already started
    // and leaves the reason in error.
    for (const quint16 port : wanted.ports) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        // Only numeric IPv4 text is accepted; inet_pton does not resolve host names.
        if (::inet_pton(AF_INET, wanted.address.toLatin1().constData(), &address.sin_addr) != 1) {
            error = QStringLiteral("not an IPv4 address: %1").arg(wanted.address);
            stop();
            return false;
        }
        auto *where = new listener{this, port};
        // Connections idle for 60 seconds are closed, and up to 1000 nonce counters are tracked
        // for digest authentication.
        MHD_Daemon *daemon = MHD_start_daemon(
            MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, port, nullptr,
            nullptr, &http_camera_callbacks::access, where, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_LISTENING_ADDRESS_REUSE,
            1, MHD_OPTION_URI_LOG_CALLBACK, &http_camera_callbacks::uri_logged, this, MHD_OPTION_NOTIFY_COMPLETED,
            &http_camera_callbacks::completed, this, MHD_OPTION_DIGEST_AUTH_RANDOM, sizeof nonce_seed, nonce_seed,
            MHD_OPTION_NONCE_NC_SIZE, 1000, MHD_OPTION_CONNECTION_TIMEOUT, 60u, MHD_OPTION_END);
        if (!daemon) {
            // No daemon holds this listener, so it is deleted here.
            delete where;
            error = QStringLiteral("cannot listen on %1:%2").arg(wanted.address).arg(port);
            stop();
            return false;
        }
        daemons.append(daemon);
        listeners.append(where);
    }
    return true;
}

void http_camera_server::stop()
{
    {
        // The flag is set under stop_mutex before notifying. Otherwise a handler could check the
        // predicate, miss the change and then sleep through the notification.
        std::lock_guard<std::mutex> lock(stop_mutex);
        stopping = true;
    }
    stop_signal.notify_all();
    // Listeners are deleted only after every daemon has stopped, since access reads them for each
    // request.
    for (MHD_Daemon *daemon : daemons)
        MHD_stop_daemon(daemon);
    daemons.clear();
    qDeleteAll(listeners);
    listeners.clear();
}

QString http_camera_server::error_text() const
{
    return error;
}

// Returns true when the server is stopping and false when the time runs out. A negative ms waits
// for the stop alone, and 0 returns the flag at once.
bool http_camera_server::wait_or_stop(int ms)
{
    std::unique_lock<std::mutex> lock(stop_mutex);
    if (ms < 0) {
        stop_signal.wait(lock, [this] { return stopping.load(); });
        return true;
    }
    return stop_signal.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping.load(); });
}

// These atomics are read by the connection threads. A new delay applies to later requests, and
// clearing silence releases waiting requests within 100 ms. A new rate reaches running transfers
// at their next block, while stall_after applies only to transfers started after the call.
void http_camera_server::set_delay(int ms) { delay_ms = ms; }
void http_camera_server::set_silent(bool on) { silent = on; }
void http_camera_server::set_transfer_rate(qint64 bytes_per_second) { transfer_rate = bytes_per_second; }
void http_camera_server::set_stall_after(qint64 bytes) { stall_after = bytes; }

// An empty key makes every request hostile; otherwise the key is a path or path?action=name,
// matched in hostile_for.
void http_camera_server::set_hostile(hostile_answer::mode mode, const QString &key)
{
    QMutexLocker lock(&mutex);
    hostile = mode;
    hostile_key = key;
}

void http_camera_server::set_refused_file(const QString &name)
{
    QMutexLocker lock(&mutex);
    refused_file = name;
}

hostile_answer::mode http_camera_server::hostile_for(const QByteArray &target) const
{
    // The target is parsed before the lock is taken, so the lock covers only the mode and key.
    // Example: the key /cgi-bin/ptz.cgi?action=getStatus matches only that request, while
    // /cgi-bin/ptz.cgi matches it with any action.
    const QString path = target_path(target);
    const QString action = value_of(query_items(target), QStringLiteral("action"));
    QMutexLocker lock(&mutex);
    if (hostile == hostile_answer::off)
        return hostile_answer::off;
    if (hostile_key.isEmpty() || hostile_key == path || hostile_key == path + QStringLiteral("?action=") + action)
        return hostile;
    return hostile_answer::off;
}

bool http_camera_server::is_refused(const QString &file) const
{
    QMutexLocker lock(&mutex);
    // Compares the last path segment, case-sensitively: /DCIM/100MEDIA/DSC00001.JPG is refused for
    // the name DSC00001.JPG. An empty name refuses nothing.
    return !refused_file.isEmpty() && file.section(QLatin1Char('/'), -1) == refused_file;
}

// Keys take respond's form, path or path?action=name. A second answer for the same key replaces
// the first, and the answer's other fields keep their defaults.
void http_camera_server::set_answer(const QString &key, const QByteArray &body, int status)
{
    QMutexLocker lock(&mutex);
    answer scripted_answer;
    scripted_answer.status = status;
    scripted_answer.body = body;
    scripted.insert(key, scripted_answer);
}

void http_camera_server::clear_answers()
{
    QMutexLocker lock(&mutex);
    scripted.clear();
}

void http_camera_server::record(const request_record &entry)
{
    QMutexLocker lock(&mutex);
    log.append(entry);
}

QList<http_camera_server::request_record> http_camera_server::requests() const
{
    QMutexLocker lock(&mutex);
    return log;
}

// Only authenticated requests, each written as port, space, then the raw target.
QStringList http_camera_server::answered_targets() const
{
    QStringList targets;
    for (const request_record &entry : requests())
        if (entry.authenticated)
            targets.append(QString::number(entry.port) + QLatin1Char(' ') + QString::fromLatin1(entry.target));
    return targets;
}

void http_camera_server::clear_requests()
{
    QMutexLocker lock(&mutex);
    log.clear();
}

int http_camera_server::aborted_transfers() const
{
    QMutexLocker lock(&mutex);
    return aborted;
}

QString http_camera_server::setting(const QString &key) const
{
    QMutexLocker lock(&mutex);
    return settings.value(key);
}

void http_camera_server::set_setting(const QString &key, const QString &value)
{
    QMutexLocker lock(&mutex);
    settings.insert(key, value);
}

void http_camera_server::set_snapshot_source(std::function<QImage()> source)
{
    QMutexLocker lock(&mutex);
    snapshot_source = std::move(source);
}

// Only the part before '?' is percent-decoded; a '+' in the path stays a plus.
QString http_camera_server::target_path(const QByteArray &target)
{
    const int mark = target.indexOf('?');
    return QString::fromUtf8(QByteArray::fromPercentEncoding(mark < 0 ? target : target.left(mark)));
}

// The query is split on '&' with empty parts skipped, and a part without '=' gets an empty value.
// '+' becomes a space before percent-decoding, so %2B stays a plus: a=1+2&b&c=%2B gives (a, 1 2),
// (b, empty), (c, +). Repeated keys keep their order.
QList<QPair<QString, QString>> http_camera_server::query_items(const QByteArray &target)
{
    QList<QPair<QString, QString>> items;
    const int mark = target.indexOf('?');
    if (mark < 0)
        return items;
    for (const QByteArray &part : target.mid(mark + 1).split('&')) {
        if (part.isEmpty())
            continue;
        const int equals = part.indexOf('=');
        QByteArray key = equals < 0 ? part : part.left(equals);
        QByteArray value = equals < 0 ? QByteArray() : part.mid(equals + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key.replace('+', ' '))),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value.replace('+', ' ')))});
    }
    return items;
}

// A null array means this camera type has no such page, which respond turns into 404. Unlisted
// types get the default model, and the type number ends the serial number.
QByteArray http_camera_server::system_info_page(int camera_type)
{
    QByteArray model;
    switch (camera_type) {
    case camera_type_single:
        model = "JQV30T-IPC";
        break;
    case camera_type_dual_j7t4d:
        model = "JQV-J7T4D-DUAL";
        break;
    case camera_type_b4700:
        model = "B4700";
        break;
    case camera_type_unknown:
        model = "unknown";
        break;
    case camera_type_hi3556:
        return QByteArray(); // HiSilicon cameras have no magicBox page
    case camera_type_dual_jxrm:
        model = "JWF-JXRM-DUAL";
        break;
    default:
        model = "IPC-HFW4431R";
        break;
    }
    return "deviceType=" + model + "\r\nhardwareVersion=1.00\r\nprocessor=ST7108\r\nserialNumber=7G0A2E5PAZ"
        + QByteArray::number(camera_type) + "\r\nupdateSerial=" + model + "\r\n";
}

QByteArray http_camera_server::hisilicon_page(int camera_type)
{
    // Only camera_type_hi3556 has this page; for every other type the null array becomes a 404.
    if (camera_type != camera_type_hi3556)
        return QByteArray();
    return QByteArrayLiteral("var name=\"IPCAM\";\r\nvar chipid=\"HI3556V200\";\r\nvar model=\"IPC-4K\";\r\n"
                             "var hardVersion=\"V1.0\";\r\n");
}

QByteArray http_camera_server::snapshot_jpeg()
{
    // The source is copied under the lock and called outside it, so a slow renderer does not block
    // the other handlers.
    std::function<QImage()> source;
    {
        QMutexLocker lock(&mutex);
        source = snapshot_source;
    }
    const QImage picture = source ? source() : horizon_view(state ? state->snapshot() : gimbal_snapshot());
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPG", 85);
    // Damaged snapshots have their first two bytes zeroed, which removes the JPEG start marker and
    // leaves the rest intact.
    if (damaged_snapshots && jpeg.size() > 2) {
        jpeg[0] = 0;
        jpeg[1] = 0;
    }
    return jpeg;
}

http_camera_server::answer http_camera_server::respond(const QByteArray &target)
{
    // Scripted answers come first. The key is the path alone when the request has no action, else
    // path?action=name, so a script for a bare path never matches a request that carries an
    // action.
    const QString path = target_path(target);
    const QList<QPair<QString, QString>> query = query_items(target);
    const QString action = value_of(query, QStringLiteral("action"));
    {
        QMutexLocker lock(&mutex);
        const QString key = action.isEmpty() ? path : path + QStringLiteral("?action=") + action;
        const auto found = scripted.constFind(key);
        if (found != scripted.constEnd())
            return found.value();
    }

    answer reply;
    if (path == QLatin1String("/cgi-bin/configManager.cgi"))
        return configuration(action, query);
    if (path == QLatin1String("/cgi-bin/mediaFileFind.cgi"))
        return media_find(action, query);

    // The file path keeps the slash after the prefix: /cgi-bin/RPC_Loadfile/DCIM/a.jpg asks for
    // /DCIM/a.jpg. Only a .jpg ending, in any case, is served as JPEG.
    if (path.startsWith(QLatin1String("/cgi-bin/RPC_Loadfile/"))) {
        const QString file = path.mid(int(std::strlen("/cgi-bin/RPC_Loadfile")));
        if (!store->contains(file)) {
            reply.status = 404;
            reply.body = error_text_body();
            return reply;
        }
        reply.file_path = file;
        reply.content_type = file.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive) ? "image/jpeg"
                                                                                        : "application/octet-stream";
        return reply;
    }
    if (path == QLatin1String("/cgi-bin/snapshot.cgi")) {
        reply.content_type = "image/jpeg";
        reply.body = snapshot_jpeg();
        return reply;
    }
    // global.cgi actions other than these two fall through to the final 404.
    if (path == QLatin1String("/cgi-bin/global.cgi")) {
        if (action == QLatin1String("setCurrentTime")) {
            const QDateTime time = parse_camera_time(value_of(query, QStringLiteral("time")));
            if (!time.isValid()) {
                reply.status = 400;
                reply.body = error_text_body();
                return reply;
            }
            set_camera_clock(time);
            reply.body = ok_text();
            return reply;
        }
        if (action == QLatin1String("getCurrentTime")) {
            // clock_offset_s is written by set_camera_clock on other threads, hence the lock.
            QMutexLocker lock(&mutex);
            reply.body = "result="
                + QDateTime::currentDateTime().addSecs(clock_offset_s).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8()
                + "\r\n";
            return reply;
        }
    }
    if (path == QLatin1String("/cgi-bin/recordManager.cgi") && action == QLatin1String("getStatus")) {
        const bool recording = state && state->snapshot().recording;
        reply.body = QByteArrayLiteral("table.Record[0].State=") + (recording ? "true" : "false") + "\r\n";
        return reply;
    }
    if (path == QLatin1String("/cgi-bin/ptz.cgi") && action == QLatin1String("getStatus")) {
        const gimbal_snapshot pose = state ? state->snapshot() : gimbal_snapshot();
        // Zoom is rounded to a whole factor, so 2.5 becomes 3.
        reply.body = "status.Action=Idle\r\nstatus.Postion[0]=" + QByteArray::number(pose.pan_deg, 'f', 2)
            + "\r\nstatus.Postion[1]=" + QByteArray::number(pose.tilt_deg, 'f', 2)
            + "\r\nstatus.ZoomValue=" + QByteArray::number(qRound(pose.zoom)) + "\r\n";
        return reply;
    }
    if (path == QLatin1String("/cgi-bin/magicBox.cgi") && action == QLatin1String("getSystemInfo")) {
        reply.body = system_info_page(options.camera_type);
        // isNull, not isEmpty, is how a missing page is told apart.
        if (reply.body.isNull()) {
            reply.status = 404;
            reply.body = error_text_body();
        }
        return reply;
    }
    if (path == QLatin1String("/cgi-bin/hi3510/getdeviceattr.cgi")) {
        reply.body = hisilicon_page(options.camera_type);
        if (reply.body.isNull()) {
            reply.status = 404;
            reply.body = error_text_body();
        }
        return reply;
    }
    reply.status = 404;
    reply.body = error_text_body();
    return reply;
}

http_camera_server::answer http_camera_server::configuration(const QString &action,
                                                             const QList<QPair<QString, QString>> &query)
{
    answer reply;
    // getConfig returns every key that starts with the name followed by '[', in key order. The
    // name VideoInMode gives table.VideoInMode[0].TimeSection[0][0]; an empty name or no match
    // gives 400.
    if (action == QLatin1String("getConfig")) {
        const QString name = value_of(query, QStringLiteral("name"));
        QMutexLocker lock(&mutex);
        for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
            if (!name.isEmpty() && it.key().startsWith(name + QLatin1Char('[')))
                reply.body += "table." + it.key().toUtf8() + '=' + it.value().toUtf8() + "\r\n";
        if (reply.body.isEmpty()) {
            reply.status = 400;
            reply.body = error_text_body();
        }
        return reply;
    }
    if (action == QLatin1String("setConfig")) {
        bool any = false;
        bool recording_change = false;
        bool recording = false;
        {
            QMutexLocker lock(&mutex);
            // Every query key except action and empty keys is stored as given, so unknown keys are
            // kept too.
            for (const auto &item : query) {
                if (item.first == QLatin1String("action") || item.first.isEmpty())
                    continue;
                settings.insert(item.first, item.second);
                any = true;
                if (item.first == QLatin1String("RecordMode[0].Mode")) {
                    recording_change = true;
                    // RecordMode[0].Mode of 1 turns recording on; any other value turns it off.
                    recording = item.second.trimmed() == QLatin1String("1");
                }
            }
        }
        // The shared state is changed only after the server's lock is released, so the two locks
        // are not held together here.
        if (recording_change && state)
            state->update([recording](gimbal_snapshot &s) { s.recording = recording; });
        reply.body = any ? ok_text() : error_text_body();
        reply.status = any ? 200 : 400;
        return reply;
    }
    if (action == QLatin1String("searchPhoto")) {
        const QDateTime from = parse_camera_time(value_of(query, QStringLiteral("starttime")));
        const QDateTime to = parse_camera_time(value_of(query, QStringLiteral("endtime")));
        // Times that fail to parse are passed on as invalid QDateTimes. Each line holds index,
        // path, start and size, separated by tabs.
        const QList<media_item> photos = store->find(QStringLiteral("jpg"), from, to);
        reply.body = "found=" + QByteArray::number(photos.size()) + "\r\n";
        for (int i = 0; i < photos.size(); ++i)
            reply.body += QByteArray::number(i) + '\t' + photos.at(i).path.toUtf8() + '\t'
                + photos.at(i).start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + '\t'
                + QByteArray::number(photos.at(i).size) + "\r\n";
        return reply;
    }
    if (action == QLatin1String("setDate")) {
        // "yyyyMMddThhmmss.s+0000": the fraction and the zone after the whole seconds carry nothing
        // the camera keeps.
        const QDateTime time = parse_camera_time(value_of(query, QStringLiteral("date")).left(15));
        if (!time.isValid()) {
            reply.status = 400;
            reply.body = error_text_body();
            return reply;
        }
        set_camera_clock(time);
        reply.body = ok_text();
        return reply;
    }
    return b4700_command(action, value_of(query, QStringLiteral("mode")));
}

void http_camera_server::set_camera_clock(const QDateTime &time)
{
    // The offset is the number of seconds from now to the given time. A time 90 seconds ahead
    // stores 90, which getCurrentTime then adds to the PC clock. The shared state also marks the
    // clock as set.
    const qint64 offset = QDateTime::currentDateTime().secsTo(time);
    {
        QMutexLocker lock(&mutex);
        clock_offset_s = offset;
    }
    if (state) {
        state->update([offset](gimbal_snapshot &s) {
            s.camera_clock_offset_s = offset;
            s.camera_clock_set = true;
        });
    }
}

http_camera_server::answer http_camera_server::b4700_command(const QString &action, const QString &mode_text)
{
    answer reply;
    bool numeric = false;
    // The mode is parsed up front; getters and the actions that take no mode ignore it.
    const int mode = mode_text.toInt(&numeric);

    if (b4700_getters().contains(action)) {
        QMutexLocker lock(&mutex);
        reply.body = "mode=" + settings.value(b4700_getters().value(action)).toUtf8() + "\r\n";
        return reply;
    }
    if (action == QLatin1String("getVideoMode")) {
        const bool recording = state && state->snapshot().recording;
        reply.body = recording ? "mode=1\r\n" : "mode=0\r\n";
        return reply;
    }
    if (action == QLatin1String("formatMedia")) {
        // Empties the whole media store.
        store->clear();
        reply.body = ok_text();
        return reply;
    }
    // Only answers; the server keeps running.
    if (action == QLatin1String("powerOff")) {
        reply.body = ok_text();
        return reply;
    }
    const bool known = b4700_setters().contains(action) || action == QLatin1String("focus")
        || action == QLatin1String("zoom") || action == QLatin1String("setVideo") || action == QLatin1String("capture");
    // Setters and the focus, zoom, setVideo and capture actions need a known action and a
    // whole-number mode; otherwise the answer is 400.
    if (!known || !numeric) {
        reply.status = 400;
        reply.body = error_text_body();
        return reply;
    }

    if (b4700_setters().contains(action)) {
        QMutexLocker lock(&mutex);
        // The mode is stored as its number, so 07 is kept as 7.
        settings.insert(b4700_setters().value(action), QString::number(mode));
    } else if (action == QLatin1String("zoom")) {
        // 0/2 press zoom in/out, 1/3 release: the gimbal's 1 in, 2 out, 3 stop.
        const int zoom_action = mode == 0 ? 1 : mode == 2 ? 2 : 3;
        // Without a shared state the command is still answered OK but changes nothing.
        if (state)
            state->update([zoom_action](gimbal_snapshot &s) { s.zoom_action = zoom_action; });
    } else if (action == QLatin1String("focus")) {
        // 1/3 press one of the focus keys, 2/4 release, 0 auto: the gimbal's 1, 2, 3 stop, 4 auto.
        const int focus_action = mode == 1 ? 1 : mode == 3 ? 2 : mode == 0 ? 4 : 3;
        if (state)
            state->update([focus_action](gimbal_snapshot &s) { s.focus_action = focus_action; });
    } else if (action == QLatin1String("setVideo")) {
        // Mode 0 starts recording; any other number stops it.
        const bool recording = mode == 0;
        if (state)
            state->update([recording](gimbal_snapshot &s) { s.recording = recording; });
    } else if (action == QLatin1String("capture")) {
        // Any SD status other than 0 means no card.
        if (setting(QStringLiteral("B4700.SDStatus")) != QLatin1String("0")) {
            reply.body = "mode=-1\r\n"; // no card to store the picture on
            return reply;
        }
        // Only mode 0 takes a picture; other modes answer OK without one. The name uses the count
        // after the increment, so the third photo is DSC00003.JPG; with no shared state it stays
        // DSC00000.JPG.
        if (mode == 0) {
            const QDateTime now = QDateTime::currentDateTime();
            int taken = 0;
            if (state)
                state->update([&taken](gimbal_snapshot &s) { taken = ++s.photos_taken; });
            store->add_photo(QStringLiteral("/DCIM/100MEDIA/DSC%1.JPG").arg(taken, 5, 10, QLatin1Char('0')), now,
                             snapshot_jpeg());
        }
    }
    reply.body = ok_text();
    return reply;
}

http_camera_server::answer http_camera_server::media_find(const QString &action,
                                                          const QList<QPair<QString, QString>> &query)
{
    answer reply;
    // The whole search protocol runs under the server's lock, including the store lookups, so
    // searches on different connections do not interleave.
    QMutexLocker lock(&mutex);
    if (action == QLatin1String("factory.create")) {
        // Each create takes the next handle number and starts an empty, not yet started search.
        const int handle = next_handle++;
        searches.insert(handle, search());
        reply.body = "result=" + QByteArray::number(handle) + "\r\n";
        return reply;
    }
    bool numeric = false;
    const int handle = value_of(query, QStringLiteral("object")).toInt(&numeric);
    // Every other action needs the object parameter to name a live handle.
    if (!numeric || !searches.contains(handle)) {
        reply.status = 400;
        reply.body = error_text_body();
        return reply;
    }
    search &current = searches[handle];
    if (action == QLatin1String("findFile")) {
        current.channel = value_of(query, QStringLiteral("condition.Channel"));
        current.type = value_of(query, QStringLiteral("condition.Types[0]"));
        current.from = parse_camera_time(value_of(query, QStringLiteral("condition.StartTime")));
        current.to = parse_camera_time(value_of(query, QStringLiteral("condition.EndTime")));
        current.cursor = 0;
        // A search starts only when both times parse. The cursor returns to the start, so calling
        // findFile again restarts the paging.
        current.started = current.from.isValid() && current.to.isValid();
        reply.body = current.started ? ok_text() : error_text_body();
        reply.status = current.started ? 200 : 400;
        return reply;
    }
    if (action == QLatin1String("findNextFile")) {
        if (!current.started) {
            reply.status = 400;
            reply.body = error_text_body();
            return reply;
        }
        // The count is bounded to 0..100. A missing or non-numeric count gives 0, which answers
        // found=0 without moving the cursor.
        const int count = qBound(0, value_of(query, QStringLiteral("count")).toInt(), 100);
        // The camera records on channel 0 only; other channels have nothing stored.
        const QList<media_item> all = current.channel == QLatin1String("0")
            ? store->find(current.type, current.from, current.to)
            : QList<media_item>();
        // The store is queried again for each page and the cursor skips what was already sent, so
        // files added or removed between calls shift the pages. With 7 matches and a count of 5,
        // the pages hold 5, then 2, then 0 items.
        const QList<media_item> page = all.mid(current.cursor, count);
        current.cursor += page.size();
        reply.body = "found=" + QByteArray::number(page.size()) + "\r\n";
        for (int i = 0; i < page.size(); ++i) {
            const QByteArray item = "items[" + QByteArray::number(i) + "].";
            const media_item &file = page.at(i);
            reply.body += item + "Channel=0\r\n";
            reply.body += item + "StartTime=" + file.start.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + "\r\n";
            reply.body += item + "EndTime=" + file.end.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUtf8() + "\r\n";
            reply.body += item + "FilePath=" + file.path.toUtf8() + "\r\n";
            reply.body += item + "Type=" + file.type.toUtf8() + "\r\n";
            reply.body += item + "Length=" + QByteArray::number(file.size) + "\r\n";
        }
        return reply;
    }
    // close and destroy both drop the handle; later calls with it get 400.
    if (action == QLatin1String("close") || action == QLatin1String("destroy")) {
        searches.remove(handle);
        reply.body = ok_text();
        return reply;
    }
    reply.status = 400;
    reply.body = error_text_body();
    return reply;
}
