#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>

#include <memory>

class QSocketNotifier;
class QTimer;
struct mosquitto;
struct mosquitto_message;

// The station's single MQTT relay client. libmosquitto does the protocol; this class drives it from
// the Qt event loop of the thread that created it (a socket notifier for the broker connection and a
// timer for keep-alive), so connected(), disconnected() and messageReceived() are emitted in that
// thread, like every other signal the gimbal link delivers.
//
// State and error codes keep the numbering the station's log lines have always used.

// Where and how the client reaches its broker. The defaults are the relay's fixed login in clear.
struct mqtt_connection_settings
{
    QString host;
    quint16 port = 0;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("vemtrolik");
    bool tls = false;
    QString ca_file;   // PEM: the CA that must have signed the broker's certificate
    QString cert_file; // PEM: optional client certificate ...
    QString key_file;  // ... and its key

    bool operator==(const mqtt_connection_settings &o) const
    {
        return host == o.host && port == o.port && user == o.user && password == o.password && tls == o.tls
            && ca_file == o.ca_file && cert_file == o.cert_file && key_file == o.key_file;
    }
    bool operator!=(const mqtt_connection_settings &o) const { return !(*this == o); }
};

class mqtt_client : public QObject
{
    Q_OBJECT

public:
    enum ClientState
    {
        Disconnected = 0,
        Connecting = 1,
        Connected = 2,
    };
    Q_ENUM(ClientState)

    enum ClientError
    {
        NoError = 0,
        InvalidProtocolVersion = 1,
        IdRejected = 2,
        ServerUnavailable = 3,
        BadUsernameOrPassword = 4,
        NotAuthorized = 5,
        TransportInvalid = 256,
        ProtocolViolation = 257,
        UnknownError = 258,
    };
    Q_ENUM(ClientError)

    // The process-wide client, or null before the first successful obtain().
    static mqtt_client *instance();
    // The process-wide client. The first call with a non-empty host and a non-zero port creates it
    // with that broker; later calls return it as it is (reconfigure() moves it).
    static mqtt_client *obtain(const QString &host, quint16 port);
    static mqtt_client *obtain(const mqtt_connection_settings &settings);

    // Takes new broker settings. When they differ from the current ones, a connection in progress
    // or up is closed first (disconnected() is emitted); the caller connects again. An empty host
    // or port 0 keeps the current broker address.
    void reconfigure(const mqtt_connection_settings &settings);
    mqtt_connection_settings settings() const { return current; }

    ~mqtt_client() override;

    QString hostname() const { return current.host; }
    quint16 port() const { return current.port; }
    QString username() const { return current.user; }
    ClientState state() const { return client_state; }
    ClientError error() const { return client_error; }

    // Seconds of silence after which a ping checks the broker; a lost broker is reported within about
    // twice this time. Applies from the next connection. libmosquitto accepts 5 or more.
    void setKeepAlive(int seconds);

    void connectToHost();
    void disconnectFromHost();

    // Message id, or -1 when not connected or refused by the library. QoS 0 messages have no delivery
    // guarantee: a message accepted here may still be lost with the connection.
    int publish(const QString &topic, const QByteArray &message, quint8 qos = 0, bool retain = false);
    bool subscribe(const QString &topic, quint8 qos = 0);
    bool unsubscribe(const QString &topic);

Q_SIGNALS:
    void connected();
    void disconnected();
    void stateChanged(mqtt_client::ClientState state);
    void errorChanged(mqtt_client::ClientError error);
    void messageReceived(const QByteArray &message, const QString &topic);

private:
    explicit mqtt_client(const mqtt_connection_settings &settings);
    // Login, TLS and callbacks on a fresh or reinitialised handle; false when TLS cannot be set up.
    bool prepare_handle();

    // What libmosquitto reported during one call into it; delivered once the call has returned, so a
    // slot may call back into this client (or spin an event loop) without re-entering libmosquitto.
    struct event
    {
        enum kind
        {
            connack,
            connection_lost,
            message,
        } what;
        int code = 0;
        QByteArray payload;
        QString topic;
    };

    static void on_connect(struct mosquitto *, void *self, int rc);
    static void on_disconnect(struct mosquitto *, void *self, int rc);
    static void on_message(struct mosquitto *, void *self, const struct mosquitto_message *message);
    // Camera type, position records and object lists are short; a larger payload is dropped.
    static constexpr int payload_limit = 1024 * 1024;
    static void on_log(struct mosquitto *, void *self, int level, const char *text);

    void pump(bool read, bool write, bool misc);
    void sync_notifiers();
    void drop_notifiers();
    void deliver_events();
    void schedule_delivery();
    void set_state(ClientState next, ClientError err);
    bool lost_pending() const;

    mqtt_connection_settings current;
    bool handle_ready = false;  // false: TLS was asked for and could not be set up
    QString tls_failure;        // what the TLS layer reported during the current attempt
    bool connack_seen = false;
    int keep_alive = 10;

    struct mosquitto *mosq = nullptr;
    ClientState client_state = Disconnected;
    ClientError client_error = NoError;
    ClientError connack_refusal = NoError;
    bool user_disconnect = false;
    bool in_library = false;
    bool delivery_scheduled = false;
    QVector<event> pending;

    int notifier_fd = -1;
    QSocketNotifier *read_notifier = nullptr;
    QSocketNotifier *write_notifier = nullptr;
    QTimer *misc_timer = nullptr;
    // A relay that was up and dropped without being asked to (broker restarted, network gone) is
    // dialled again every redial_interval_ms until it is up or switched off: the station's
    // connection loop only enables the relay while the video is down, so nothing else would.
    QTimer *redial_timer = nullptr;
    bool redial_wanted = false;
};
