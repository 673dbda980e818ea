#pragma once

#include "hostile_answer.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>

struct MHD_Daemon;

struct platform_options
{
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 9866;
    // Both set: the platform speaks HTTPS with this certificate (PEM).
    QByteArray tls_certificate;
    QByteArray tls_key;
    QString user = QStringLiteral("admin");
    QString password = QStringLiteral("admin");
    QString epid = QStringLiteral("system");
    bool single_unit = false;
    int units = 130;                                             // units of the platform's root domain
    QStringList domains{QStringLiteral("east"), QStringLiteral("west")};
    int domain_units = 3;                                        // units of each sub-domain
    QString store_dir;                                           // uploaded files land below it
};

// The video-management platform as the station's upload client sees it (protocol in
// platform/nrcapc7/PROTOCOL.md): logins direct or through the gate, a device tree of units with
// their resources, and upload streams whose files are kept on disk. Tests steer its answers to
// blocks. Requests run on the server's own threads; every public function is thread-safe.
class platform_server
{
public:
    struct stream_record
    {
        QString id;
        QString puid;         // unit of the target resource
        QString type;         // type of the target resource
        QList<int> blocks;    // sizes of the blocks taken, in order (the closing empty block included)
        int sends = 0;        // block requests of any outcome
        bool finished = false;
        bool stopped = false;
        QString stored;       // file written when the closing block came
    };

    platform_server() = default;
    ~platform_server();
    platform_server(const platform_server &) = delete;
    platform_server &operator=(const platform_server &) = delete;

    bool start(const platform_options &options);
    void stop();
    QString error_text() const;

    // The next `count` blocks (-1: every block) are answered 28673 and not kept.
    void set_resend(int count);
    // New upload streams are refused.
    void set_refuse_streams(bool refuse);
    // The closing empty block is answered with `code` (0: normal) and the file is not kept.
    void set_final_code(int code);
    // Every block waits this long before it is answered.
    void set_block_delay(int ms);

    // Hostile platform: every request gets a hostile answer of `mode` ("off" ends it).
    void set_hostile(hostile_answer::mode mode) { hostile = mode; }
    hostile_answer::mode hostile_mode() const { return hostile.load(); }
    // Sleeps up to `ms` (0: only looks); true once the server is stopping.
    bool wait_or_stop(int ms) const;

    QList<stream_record> streams() const;
    // "direct user" or "gateway user" for every successful login, in order.
    QStringList logins() const;
    int open_sessions() const;
    // Paths of every file kept, in arrival order.
    QStringList stored_files() const;

    struct reply
    {
        int status = 200;
        QJsonObject body;
    };
    reply respond(const QByteArray &method, const QString &path, const QMap<QString, QString> &query,
                  const QHash<QString, QString> &headers, const QByteArray &body);

private:
    QJsonObject unit_json(const QString &puid, const QString &name, bool usable) const;
    QJsonObject units_page(const QString &domain, int start, int count) const;
    reply block(const QString &stream, int seq, const QByteArray &data);

    platform_options options;
    MHD_Daemon *daemon = nullptr;
    QString error;

    mutable QMutex mutex; // guards everything below
    QHash<QString, QString> sessions; // token → user
    QList<stream_record> stream_list;
    QHash<QString, QByteArray> stream_data;
    QHash<QString, int> last_seq;
    QStringList login_log;
    QStringList stored;
    int next_id = 1;
    int resend = 0;
    bool refuse = false;
    int final_code = 0;
    int block_delay_ms = 0;

    std::atomic<hostile_answer::mode> hostile{hostile_answer::off};
    std::atomic<bool> stopping{false};
};
