#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMutex>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <mosquitto.h>

#include <unistd.h>

#include <csignal>
#include <utility>
#include <vector>

// A real mosquitto broker on a loopback address, with a generated configuration and password file,
// started and stopped by the test (the destructor kills it, also when a test fails half-way). The
// broker logs subscriptions and unsubscriptions to a file the test can read.
class mosquitto_broker
{
public:
    explicit mosquitto_broker(QString address, QString user = QStringLiteral("admin"),
                              QString password = QStringLiteral("vemtrolik"))
        : host(std::move(address))
    {
        // Both ports are picked while both probes are open, so they can never be the same number; the
        // address is this broker's own, so nothing else takes them before the broker binds them.
        QTcpServer probe, second_probe;
        if (probe.listen(QHostAddress(host), 0) && second_probe.listen(QHostAddress(host), 0)) {
            broker_port = probe.serverPort();
            spare_port = second_probe.serverPort();
        }
        probe.close();
        second_probe.close();
        set_password(user, password);
    }

    ~mosquitto_broker() { stop(); }

    QString address() const { return host; }
    quint16 port() const { return broker_port; }
    QString port_text() const { return QString::number(broker_port); }
    // With TLS: the port of a second, plain listener for test peers (0 without TLS).
    quint16 plain_port() const { return plain_listener_port; }

    // Takes effect at the next start(): port() becomes a TLS listener with these PEM files, and a
    // plain listener opens on plain_port().
    void use_tls(const QString &ca, const QString &cert, const QString &key, bool require_client_certificate)
    {
        tls_ca = ca;
        tls_cert = cert;
        tls_key = key;
        tls_require_client = require_client_certificate;
        plain_listener_port = spare_port;
    }

    // One more login in the password file; takes effect at the next start().
    bool add_user(const QString &user, const QString &password)
    {
        return QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                 {QStringLiteral("-b"), dir.filePath(QStringLiteral("passwd")), user, password})
               == 0;
    }

    QByteArray log_text() const
    {
        QFile log(log_path());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }
    QString log_path() const { return dir.filePath(QStringLiteral("broker.log")); }

    // Takes effect at the next start().
    bool set_password(const QString &user, const QString &password)
    {
        const QString file = dir.filePath(QStringLiteral("passwd"));
        QFile::remove(file);
        return QProcess::execute(QStringLiteral("mosquitto_passwd"),
                                 {QStringLiteral("-c"), QStringLiteral("-b"), file, user, password})
               == 0;
    }

    bool start()
    {
        stop();
        QFile conf(dir.filePath(QStringLiteral("mosquitto.conf")));
        if (broker_port == 0 || !conf.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        QByteArray text;
        text += "listener " + QByteArray::number(broker_port) + " " + host.toUtf8() + "\n";
        if (!tls_ca.isEmpty()) {
            text += "cafile " + tls_ca.toUtf8() + "\ncertfile " + tls_cert.toUtf8() + "\nkeyfile " + tls_key.toUtf8() + "\n";
            text += QByteArray("require_certificate ") + (tls_require_client ? "true" : "false") + "\n";
            text += "listener " + QByteArray::number(plain_listener_port) + " " + host.toUtf8() + "\n";
        }
        text += "allow_anonymous false\n";
        text += "password_file " + dir.filePath(QStringLiteral("passwd")).toUtf8() + "\n";
        text += "persistence false\n";
        text += "log_dest file " + log_path().toUtf8() + "\n";
        for (const char *type : {"subscribe", "unsubscribe", "notice", "error", "warning"})
            text += QByteArray("log_type ") + type + "\n";
        if (::geteuid() == 0)
            text += "user root\n"; // otherwise it drops to a user that cannot read our files
        conf.write(text);
        conf.close();

        process.setProgram(QStringLiteral("mosquitto"));
        process.setArguments({QStringLiteral("-c"), conf.fileName()});
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start();
        if (!process.waitForStarted(5000))
            return false;
        return wait_until_running();
    }

    void stop()
    {
        resume();
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Freezes the broker: its connections stay open but nothing answers, as with a dead link.
    void pause()
    {
        if (process.state() == QProcess::Running) {
            ::kill(pid_t(process.processId()), SIGSTOP);
            paused = true;
        }
    }

    void resume()
    {
        if (paused && process.state() == QProcess::Running)
            ::kill(pid_t(process.processId()), SIGCONT);
        paused = false;
    }

    // Topics in the order the broker logged them for subscribe ("<client> <qos> <topic>") or
    // unsubscribe ("<client> <topic>") requests.
    QStringList logged_subscriptions() const { return logged_topics(3); }
    QStringList logged_unsubscriptions() const { return logged_topics(2); }

private:
    // Ready means: every listener accepts and the process is still there. Waiting for the first port
    // alone returned while the plain listener of a TLS broker, opened after the TLS files are loaded,
    // still refused connections.
    bool wait_until_running()
    {
        QList<quint16> ports{broker_port};
        if (!tls_ca.isEmpty())
            ports << plain_listener_port;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 20000) {
            if (process.state() != QProcess::Running)
                return false;
            if (all_accept(ports))
                return process.state() == QProcess::Running;
            QThread::msleep(50);
        }
        return false;
    }

    bool all_accept(const QList<quint16> &ports) const
    {
        for (const quint16 p : ports) {
            QTcpSocket socket;
            socket.connectToHost(host, p);
            if (!socket.waitForConnected(1000))
                return false;
        }
        return true;
    }

    QStringList logged_topics(int fields) const
    {
        QFile log(log_path());
        QStringList topics;
        if (!log.open(QIODevice::ReadOnly))
            return topics;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const int colon = line.indexOf(": ");
            if (colon < 0)
                continue;
            const QList<QByteArray> parts = line.mid(colon + 2).split(' ');
            if (parts.size() != fields)
                continue;
            if (fields == 3 && parts.at(1) != "0" && parts.at(1) != "1" && parts.at(1) != "2")
                continue;
            topics << QString::fromUtf8(parts.last());
        }
        return topics;
    }

    QString host;
    quint16 broker_port = 0;
    quint16 plain_listener_port = 0;
    quint16 spare_port = 0;
    QString tls_ca, tls_cert, tls_key;
    bool tls_require_client = false;
    QTemporaryDir dir;
    QProcess process;
    bool paused = false;
};

// The other end of the relay as a test sees it: a plain libmosquitto client on its own thread that
// records what arrives and publishes on request.
class mqtt_test_peer
{
public:
    explicit mqtt_test_peer(const char *user = "admin", const char *password = "vemtrolik")
    {
        mosquitto_lib_init();
        mosq = mosquitto_new(nullptr, true, this);
        mosquitto_username_pw_set(mosq, user, password);
        mosquitto_message_callback_set(mosq, [](struct mosquitto *, void *self, const struct mosquitto_message *m) {
            auto *peer = static_cast<mqtt_test_peer *>(self);
            QMutexLocker lock(&peer->mutex);
            peer->messages.emplace_back(QString::fromUtf8(m->topic),
                                        QByteArray(static_cast<const char *>(m->payload), m->payloadlen));
        });
        mosquitto_subscribe_callback_set(mosq, [](struct mosquitto *, void *self, int, int, const int *) {
            auto *peer = static_cast<mqtt_test_peer *>(self);
            QMutexLocker lock(&peer->mutex);
            ++peer->subacks;
        });
    }

    ~mqtt_test_peer()
    {
        if (started) {
            mosquitto_disconnect(mosq);
            mosquitto_loop_stop(mosq, true);
        }
        mosquitto_destroy(mosq);
    }

    bool connect_to(const QString &host, quint16 port)
    {
        if (mosquitto_connect(mosq, host.toUtf8().constData(), port, 30) != MOSQ_ERR_SUCCESS)
            return false;
        started = mosquitto_loop_start(mosq) == MOSQ_ERR_SUCCESS;
        return started;
    }

    // Returns once the broker has acknowledged the subscription.
    bool subscribe(const QString &topic)
    {
        const int before = suback_count();
        if (mosquitto_subscribe(mosq, nullptr, topic.toUtf8().constData(), 0) != MOSQ_ERR_SUCCESS)
            return false;
        QElapsedTimer clock;
        clock.start();
        while (suback_count() == before && clock.elapsed() < 5000)
            QThread::msleep(10);
        return suback_count() > before;
    }

    bool publish(const QString &topic, const QByteArray &payload)
    {
        return mosquitto_publish(mosq, nullptr, topic.toUtf8().constData(), payload.size(), payload.constData(), 0,
                                 false)
               == MOSQ_ERR_SUCCESS;
    }

    QList<QByteArray> received_on(const QString &topic) const
    {
        QMutexLocker lock(&mutex);
        QList<QByteArray> out;
        for (const auto &m : messages) {
            if (m.first == topic)
                out << m.second;
        }
        return out;
    }

    void clear()
    {
        QMutexLocker lock(&mutex);
        messages.clear();
    }

private:
    int suback_count() const
    {
        QMutexLocker lock(&mutex);
        return subacks;
    }

    struct mosquitto *mosq = nullptr;
    bool started = false;
    mutable QMutex mutex;
    std::vector<std::pair<QString, QByteArray>> messages;
    int subacks = 0;
};
