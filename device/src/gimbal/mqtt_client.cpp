/*
 * Drives one libmosquitto handle from the Qt event loop of the thread that created it: socket
 * notifiers call pump() to read and write, a half-second timer calls it for keep-alive
 * housekeeping, and a single-shot timer dials a relay again after it dropped on its own. Library
 * callbacks only append to the pending queue, and deliver_events() turns that queue into state
 * changes and signals once no libmosquitto call is on the stack, which the in_library flag tracks.
 * publish(), subscribe() and unsubscribe() work only after connectToHost() has reached Connected.
 * A single client per process is made by obtain() and kept in a file-level pointer.
 */
#include "mqtt_client.h"

#include <QDebug>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <mosquitto.h>

#include <sys/socket.h>

namespace {
// Set by the first successful obtain() and never cleared in this file; instance() returns it.
mqtt_client *process_client = nullptr;

// libmosquitto keeps its own clock in whole seconds; half a second is fine enough for keep-alive.
constexpr int misc_interval_ms = 500;
// Single-shot delay before the next dial; it is restarted after each failed attempt while
// redial_wanted stays set.
constexpr int redial_interval_ms = 2000;
// Floor used by setKeepAlive(): setKeepAlive(2) stores 5, and setKeepAlive(30) stores 30.
constexpr int min_keep_alive = 5;

// Maps a non-zero CONNACK return code to the ClientError of the same value (1 to 5); any other
// code, such as 6, gives UnknownError.
mqtt_client::ClientError connack_error(int rc)
{
    switch (rc) {
    case 1:
        return mqtt_client::InvalidProtocolVersion;
    case 2:
        return mqtt_client::IdRejected;
    case 3:
        return mqtt_client::ServerUnavailable;
    case 4:
        return mqtt_client::BadUsernameOrPassword;
    case 5:
        return mqtt_client::NotAuthorized;
    default:
        return mqtt_client::UnknownError;
    }
}

// mosquitto_lib_init() must run before any handle is created; the function-local static runs the
// lambda once per process, however many clients or calls there are.
void init_library_once()
{
    static const bool done = [] {
        mosquitto_lib_init();
        return true;
    }();
    Q_UNUSED(done);
}
} // namespace

mqtt_client *mqtt_client::instance()
{
    return process_client;
}

// Only host and port come from the arguments; the login and the TLS fields keep their defaults.
mqtt_client *mqtt_client::obtain(const QString &host, quint16 port)
{
    mqtt_connection_settings settings;
    settings.host = host;
    settings.port = port;
    return obtain(settings);
}

mqtt_client *mqtt_client::obtain(const mqtt_connection_settings &settings)
{
    // Once a client exists, the settings passed are ignored; reconfigure() is the only way to
    // change them.
    if (process_client)
        return process_client;
    // Before a client exists, an empty host or port 0 returns null and creates nothing.
    if (settings.host.isEmpty() || settings.port == 0)
        return nullptr;
    process_client = new mqtt_client(settings);
    return process_client;
}

mqtt_client::mqtt_client(const mqtt_connection_settings &settings)
    : current(settings)
{
    init_library_once();
    // No client id of our own: the library makes a random one, and a clean session means the broker
    // forgets our subscriptions with the connection, so each (re)connection subscribes afresh.
    mosq = mosquitto_new(nullptr, true, this);
    // On failure mosq stays null, so every public call below returns early and the client stays
    // Disconnected.
    if (mosq)
        prepare_handle();
    else
        qWarning() << "mqtt: cannot create the client";
    misc_timer = new QTimer(this);
    misc_timer->setInterval(misc_interval_ms);
    // Runs only from connectToHost() until the connection is lost; mosquitto_loop_misc sends the
    // keep-alive pings and notices a silent broker.
    connect(misc_timer, &QTimer::timeout, this, [this] { pump(false, false, true); });
    redial_timer = new QTimer(this);
    redial_timer->setSingleShot(true);
    redial_timer->setInterval(redial_interval_ms);
    connect(redial_timer, &QTimer::timeout, this, [this] {
        // Clearing redial_wanted or stopping the timer in disconnectFromHost() cancels a dial that
        // was already scheduled.
        if (redial_wanted && client_state == Disconnected) {
            qDebug("mqtt: dialling the relay again at %s:%d", qUtf8Printable(current.host), int(current.port));
            connectToHost();
        }
    });
}

bool mqtt_client::prepare_handle()
{
    // The callbacks get `this` as the user data given to mosquitto_new or mosquitto_reinitialise,
    // which is how the static on_* functions find their client.
    mosquitto_username_pw_set(mosq, current.user.toUtf8().constData(), current.password.toUtf8().constData());
    mosquitto_connect_callback_set(mosq, &mqtt_client::on_connect);
    mosquitto_disconnect_callback_set(mosq, &mqtt_client::on_disconnect);
    mosquitto_message_callback_set(mosq, &mqtt_client::on_message);
    mosquitto_log_callback_set(mosq, &mqtt_client::on_log);
    // Set before the TLS step so a plain connection is ready at once; a TLS failure below sets it
    // back to false, and connectToHost() then refuses to dial.
    handle_ready = true;
    if (!current.tls)
        return true;
    // Held in locals so the constData() pointers stay valid for the whole mosquitto_tls_set call.
    const QByteArray ca = current.ca_file.toLocal8Bit();
    const QByteArray cert = current.cert_file.toLocal8Bit();
    const QByteArray key = current.key_file.toLocal8Bit();
    const bool with_cert = !current.cert_file.isEmpty();
    // The broker's certificate is checked against the CA and the host name or address we dial.
    const int rc = mosquitto_tls_set(mosq, ca.constData(), nullptr, with_cert ? cert.constData() : nullptr,
                                     with_cert ? key.constData() : nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        // Never fall back to clear text: the login would cross the network readable.
        const bool missing = !QFile::exists(current.ca_file) || (with_cert && !QFile::exists(current.cert_file));
        qWarning("mqtt: TLS set-up failed (CA file \"%s\", certificate \"%s\"): %s; the relay stays off",
                 ca.constData(), cert.constData(), missing ? "file not found" : mosquitto_strerror(rc));
        handle_ready = false;
    }
    return handle_ready;
}

void mqtt_client::reconfigure(const mqtt_connection_settings &settings)
{
    mqtt_connection_settings next = settings;
    // An empty host or port 0 keeps the current address but still takes the other fields; for
    // example, {"", 0, tls=true} switches the current broker to TLS.
    if (next.host.isEmpty() || next.port == 0) {
        next.host = current.host;
        next.port = current.port;
    }
    // Equal settings return early, so an unchanged configuration never drops a live connection.
    if (next == current || !mosq)
        return;
    // Closing first emits disconnected() for the old broker while the handle still owns its
    // socket.
    if (client_state != Disconnected)
        disconnectFromHost();
    if (next.host != current.host || next.port != current.port)
        qDebug() << "mqtt: relay broker now" << next.host << next.port;
    current = next;
    // The notifiers watch the old descriptor, which mosquitto_reinitialise makes invalid.
    drop_notifiers();
    // Reinitialising clears the login, the callbacks and TLS, so prepare_handle() must set them
    // again; its result lives on in handle_ready.
    mosquitto_reinitialise(mosq, nullptr, true, this);
    prepare_handle();
}

mqtt_client::~mqtt_client()
{
    drop_notifiers();
    if (mosq)
        mosquitto_destroy(mosq);
}

void mqtt_client::setKeepAlive(int seconds)
{
    keep_alive = qMax(seconds, min_keep_alive);
}

void mqtt_client::connectToHost()
{
    // A call while Connecting or Connected is ignored; the caller must disconnect first.
    if (!mosq || client_state != Disconnected)
        return;
    user_disconnect = false;
    // Clears the last attempt's refusal so a stale CONNACK code is not reported for this one.
    connack_refusal = NoError;
    set_state(Connecting, client_error);
    // Held during mosquitto_connect_async so any nested pump() or deliver_events() returns at
    // once.
    in_library = true;
    // Name resolution happens inside this call; the station passes addresses, which resolve at once.
    tls_failure.clear();
    connack_seen = false;
    if (!handle_ready) {
        in_library = false;
        qWarning("mqtt: not connecting to %s:%d: TLS is asked for and could not be set up",
                 qUtf8Printable(current.host), int(current.port));
        // The failure is queued and delivered from the event loop, so disconnected() with
        // TransportInvalid comes after this call returns, not inside it.
        pending.append({event::connection_lost, TransportInvalid, {}, {}});
        schedule_delivery();
        return;
    }
    const int rc = mosquitto_connect_async(mosq, current.host.toUtf8().constData(), current.port, keep_alive);
    in_library = false;
    if (rc != MOSQ_ERR_SUCCESS) {
        qDebug() << "mqtt: connection to" << current.host << current.port << "failed:" << mosquitto_strerror(rc);
        pending.append({event::connection_lost, TransportInvalid, {}, {}});
        schedule_delivery();
    }
    // Started even after a failed call; delivering the queued connection_lost stops it again.
    misc_timer->start();
    // The socket exists only after mosquitto_connect_async, so this is where the notifiers are
    // attached.
    sync_notifiers();
}

void mqtt_client::disconnectFromHost()
{
    // Cleared even when already Disconnected, so an explicit disconnect also cancels a pending
    // redial.
    redial_wanted = false;
    redial_timer->stop();
    if (!mosq || client_state == Disconnected)
        return;
    // Makes the resulting connection_lost report NoError and start no redial.
    user_disconnect = true;
    in_library = true;
    if (mosquitto_disconnect(mosq) == MOSQ_ERR_SUCCESS)
        mosquitto_loop_write(mosq, 1);
    // An attempt still waiting for its TCP handshake, or a DISCONNECT stuck behind a full send
    // buffer, would leave the client half-closed and the next connectToHost() refused. Shutting the
    // socket lets the library see the end at once, so the client is disconnected when this returns.
    const int fd = mosquitto_socket(mosq);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        // Reading the shut socket lets the library see end-of-file and call on_disconnect, which
        // queues connection_lost.
        mosquitto_loop_read(mosq, 1);
    }
    in_library = false;
    // Without a queued loss, deliver_events() would leave the state unchanged; this entry makes it
    // Disconnected before the call returns.
    if (!lost_pending())
        pending.append({event::connection_lost, int(NoError), {}, {}});
    sync_notifiers();
    deliver_events();
}

int mqtt_client::publish(const QString &topic, const QByteArray &message, quint8 qos, bool retain)
{
    if (!mosq || client_state != Connected)
        return -1;
    int mid = -1;
    in_library = true;
    const int rc = mosquitto_publish(mosq, &mid, topic.toUtf8().constData(), message.size(), message.constData(),
                                     qos, retain);
    in_library = false;
    if (rc != MOSQ_ERR_SUCCESS)
        return -1;
    // Send now rather than on the next loop pass: steering commands are time-critical.
    pump(false, true, false);
    return mid;
}

bool mqtt_client::subscribe(const QString &topic, quint8 qos)
{
    if (!mosq || client_state != Connected)
        return false;
    in_library = true;
    const int rc = mosquitto_subscribe(mosq, nullptr, topic.toUtf8().constData(), qos);
    in_library = false;
    // The result tells only whether the library accepted the request, not whether the broker
    // granted it.
    pump(false, true, false);
    return rc == MOSQ_ERR_SUCCESS;
}

bool mqtt_client::unsubscribe(const QString &topic)
{
    if (!mosq || client_state != Connected)
        return false;
    in_library = true;
    const int rc = mosquitto_unsubscribe(mosq, nullptr, topic.toUtf8().constData());
    in_library = false;
    pump(false, true, false);
    return rc == MOSQ_ERR_SUCCESS;
}

void mqtt_client::on_connect(struct mosquitto *, void *self, int rc)
{
    auto *client = static_cast<mqtt_client *>(self);
    // Runs inside a libmosquitto call, so it only queues; rc 0 means the broker accepted the
    // connection.
    client->pending.append({event::connack, rc, {}, {}});
}

void mqtt_client::on_disconnect(struct mosquitto *, void *self, int rc)
{
    auto *client = static_cast<mqtt_client *>(self);
    // rc 0 means a requested disconnect; any other value is reported as TransportInvalid.
    client->pending.append({event::connection_lost, rc == 0 ? int(NoError) : int(TransportInvalid), {}, {}});
}

void mqtt_client::on_message(struct mosquitto *, void *self, const struct mosquitto_message *message)
{
    auto *client = static_cast<mqtt_client *>(self);
    // For example, a 2 MiB payload is over the 1 MiB limit, and the warning reports the limit as
    // 1024 KiB.
    if (message->payloadlen > payload_limit) {
        // libmosquitto has already read the packet (MQTT lets it be up to 256 MB); it is freed on
        // return. Nothing of it is copied or queued.
        qWarning("mqtt: message of %d bytes on \"%s\" over %d KiB: dropped", message->payloadlen,
                 message->topic ? message->topic : "", payload_limit / 1024);
        return;
    }
    event e{event::message, 0, {}, {}};
    if (message->payload && message->payloadlen > 0)
        e.payload = QByteArray(static_cast<const char *>(message->payload), message->payloadlen);
    e.topic = QString::fromUtf8(message->topic);
    client->pending.append(e);
}

void mqtt_client::on_log(struct mosquitto *, void *self, int level, const char *text)
{
    // Only errors and warnings get through; informational and debug lines are discarded.
    if (!(level & (MOSQ_LOG_ERR | MOSQ_LOG_WARNING)))
        return;
    auto *client = static_cast<mqtt_client *>(self);
    const QString line = QString::fromUtf8(text);
    // Keeps only the first SSL or certificate line of an attempt; connectToHost() clears it, and
    // deliver_events() quotes it when a TLS attempt fails before any CONNACK.
    if (client->current.tls && client->tls_failure.isEmpty()
        && (line.contains(QLatin1String("SSL")) || line.contains(QLatin1String("certificate"))))
        client->tls_failure = line;
    qWarning("mqtt: %s", text);
}

void mqtt_client::pump(bool read, bool write, bool misc)
{
    // A notifier or timer that fires while a library call is running is ignored, because
    // libmosquitto must not be re-entered.
    if (!mosq || in_library)
        return;
    in_library = true;
    int rc = MOSQ_ERR_SUCCESS;
    // Read, write and misc run in that order, and the first failure skips the rest; the write also
    // runs whenever the library has output queued.
    if (read)
        rc = mosquitto_loop_read(mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && (write || mosquitto_want_write(mosq)))
        rc = mosquitto_loop_write(mosq, 1);
    if (rc == MOSQ_ERR_SUCCESS && misc)
        rc = mosquitto_loop_misc(mosq);
    in_library = false;

    // The library reports a lost connection through on_disconnect; should it ever close the socket
    // without doing so, the client must not stay "connected" to nothing.
    if (rc != MOSQ_ERR_SUCCESS && mosquitto_socket(mosq) < 0 && client_state != Disconnected && !lost_pending())
        pending.append({event::connection_lost, int(TransportInvalid), {}, {}});
    // Resynced before delivery because a call may have opened or closed the socket, and a slot may
    // call connectToHost() again.
    sync_notifiers();
    deliver_events();
}

bool mqtt_client::lost_pending() const
{
    // Linear scan; the queue holds only what the latest library calls reported.
    for (const event &e : pending) {
        if (e.what == event::connection_lost)
            return true;
    }
    return false;
}

void mqtt_client::sync_notifiers()
{
    const int fd = mosq ? mosquitto_socket(mosq) : -1;
    // The notifiers are recreated only when the descriptor changes, for example when a new
    // connection opens a new socket.
    if (fd != notifier_fd) {
        drop_notifiers();
        if (fd >= 0) {
            read_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            write_notifier = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(read_notifier, &QSocketNotifier::activated, this, [this] { pump(true, false, false); });
            connect(write_notifier, &QSocketNotifier::activated, this, [this] { pump(false, true, false); });
            notifier_fd = fd;
        }
    }
    if (write_notifier)
        write_notifier->setEnabled(mosquitto_want_write(mosq));
}

void mqtt_client::drop_notifiers()
{
    // Possibly called from one of these notifiers' own signal: disable now, delete later.
    for (QSocketNotifier *n : {read_notifier, write_notifier}) {
        if (n) {
            n->setEnabled(false);
            n->deleteLater();
        }
    }
    read_notifier = nullptr;
    write_notifier = nullptr;
    notifier_fd = -1;
}

void mqtt_client::schedule_delivery()
{
    // Several requests before the queued call runs lead to a single delivery.
    if (delivery_scheduled)
        return;
    delivery_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            delivery_scheduled = false;
            deliver_events();
        },
        Qt::QueuedConnection);
}

void mqtt_client::deliver_events()
{
    // Inside a library call it returns, and the pump() or public method that set in_library
    // delivers afterwards.
    if (in_library)
        return;
    while (!pending.isEmpty()) {
        // Each event leaves the queue before it is handled, so a slot that re-enters
        // deliver_events() never sees it twice.
        const event e = pending.takeFirst();
        switch (e.what) {
        case event::connack:
            connack_seen = true;
            if (e.code == 0) {
                redial_wanted = false;
                set_state(Connected, NoError);
            }
            else
                connack_refusal = connack_error(e.code); // the disconnect that follows reports it
            break;
        case event::connection_lost: {
            // A refused CONNACK says more than the closed socket that follows it.
            ClientError err = connack_refusal != NoError ? connack_refusal : ClientError(e.code);
            if (user_disconnect)
                err = NoError;
            if (client_state == Connecting && current.tls && !connack_seen && !user_disconnect
                && !tls_failure.isEmpty()) {
                // Say plainly why a secured relay did not come up: a wrong CA file or an impostor
                // broker otherwise looks like a plain network failure.
                const bool untrusted = tls_failure.contains(QLatin1String("certificate verify failed"));
                qWarning("mqtt: TLS connection to %s:%d refused: %s [%s]", qUtf8Printable(current.host),
                         int(current.port),
                         untrusted ? "the broker's certificate is not signed by the relay CA or does not name this host"
                                   : "the TLS handshake failed",
                         qUtf8Printable(tls_failure));
            }
            // Only the loss of a connection that was up starts redialling; a failed first attempt
            // does not, while failed redials keep the flag set.
            if (client_state == Connected && !user_disconnect)
                redial_wanted = true;
            if (client_state != Disconnected) {
                misc_timer->stop();
                set_state(Disconnected, err);
            }
            if (redial_wanted && !user_disconnect)
                redial_timer->start();
            break;
        }
        case event::message:
            // Messages queued behind a loss in the same batch are dropped once the state is
            // Disconnected.
            if (client_state == Connected)
                Q_EMIT messageReceived(e.payload, e.topic);
            break;
        }
    }
}

void mqtt_client::set_state(ClientState next, ClientError err)
{
    // The error is stored and signalled before the state, so slots on disconnected() already read
    // the new error().
    if (err != client_error) {
        client_error = err;
        Q_EMIT errorChanged(err);
    }
    // With an unchanged state no state signals are emitted, though the error may still have
    // changed.
    if (next == client_state)
        return;
    client_state = next;
    Q_EMIT stateChanged(next);
    if (next == Disconnected)
        Q_EMIT disconnected();
    else if (next == Connected)
        Q_EMIT connected();
}
