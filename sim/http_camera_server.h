#pragma once

#include "hostile_answer.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

class gimbal_state;
class media_store;
struct MHD_Daemon;
struct MHD_Connection;

struct http_camera_options
{
    QString address = QStringLiteral("127.0.0.1");
    QList<quint16> ports{80};   // the camera answers on all of them (it serves files on 80 only)
    int camera_type = 1;        // station's camera-type code; decides the identity pages
    QString auth = QStringLiteral("digest"); // "digest", "basic" or "none"
    int delay_ms = 0;           // slow camera: every authenticated answer comes this late
    bool silent = false;        // camera that accepts requests and never answers
    qint64 transfer_rate = 0;   // bytes per second for stored files, 0 = as fast as possible
};

// The gimbal's network camera as seen over HTTP: the CGI settings interface of the IP cameras,
// the command interface of the B4700, identity pages, snapshots and the memory card's files, all
// behind the camera's Digest or Basic login (admin/pqlaz). Recording state and zoom come from the
// shared gimbal state, so the HTTP view and the gimbal protocol describe the same device.
// Requests run on the server's own threads; every public function is thread-safe.
class http_camera_server
{
public:
    struct request_record
    {
        quint16 port = 0;
        QByteArray target;     // request target as it arrived (path and query, still encoded)
        bool authenticated = false;
    };

    // `store` may be null: the server then keeps a store of its own with a few sample items.
    http_camera_server(gimbal_state *state, media_store *store = nullptr);
    ~http_camera_server();

    bool start(const http_camera_options &options);
    void stop();
    QString error_text() const;
    media_store *media() const { return store; }

    void set_delay(int ms);
    void set_silent(bool silent);
    void set_transfer_rate(qint64 bytes_per_second);
    // Camera that stops sending: stored-file transfers send this many bytes and then nothing more,
    // holding the connection open until the server stops. Negative: never (the default).
    void set_stall_after(qint64 bytes);
    // Snapshots whose first bytes are not a JPEG start: a photo that no EXIF writer can tag.
    void set_damaged_snapshots(bool on) { damaged_snapshots = on; }

    // Hostile camera: requests whose key ("path" or "path?action=name", as for set_answer; empty:
    // every request) matches get a hostile answer of `mode` instead of the real one.
    void set_hostile(hostile_answer::mode mode, const QString &key = QString());
    // Stored files whose name (last path part) is `name` break off half-way, as a card read error
    // would; empty: none.
    void set_refused_file(const QString &name);

    // Scripted answer for one request kind, keyed "path" or "path?action=name"
    // (e.g. "/cgi-bin/configManager.cgi?action=getIsoMode"); replaces the simulated one.
    void set_answer(const QString &key, const QByteArray &body, int status = 200);
    void clear_answers();

    QList<request_record> requests() const;
    // Authenticated requests only, as "port target" texts, oldest first.
    QStringList answered_targets() const;
    void clear_requests();
    // Stored-file transfers that the client broke off before the end.
    int aborted_transfers() const;

    QString setting(const QString &key) const;
    void set_setting(const QString &key, const QString &value);

    // Picture behind snapshot.cgi; by default a simple view of the horizon that follows the gimbal.
    void set_snapshot_source(std::function<QImage()> source);

    // Identity pages per camera-type code: magicBox getSystemInfo and the HiSilicon device-attribute
    // page. A null result means the camera has no such page (404).
    static QByteArray system_info_page(int camera_type);
    static QByteArray hisilicon_page(int camera_type);

    // Query of a request target: keys and values form-decoded ("+" is a space), in order.
    static QList<QPair<QString, QString>> query_items(const QByteArray &target);
    static QString target_path(const QByteArray &target);

    struct answer
    {
        int status = 200;
        QByteArray content_type = "text/plain";
        QByteArray body;
        QString file_path; // non-empty: stream this stored file instead of body
    };
    // The camera's answer to one authenticated request (no waiting, no authentication).
    answer respond(const QByteArray &target);

private:
    struct listener;
    struct request_context;
    friend struct http_camera_callbacks;

    answer configuration(const QString &action, const QList<QPair<QString, QString>> &query);
    answer media_find(const QString &action, const QList<QPair<QString, QString>> &query);
    answer b4700_command(const QString &action, const QString &mode);
    void set_camera_clock(const QDateTime &time);
    // Seconds from the PC's clock to that of a camera just powered up, which reads 2000-01-01 00:00.
    static qint64 camera_power_up_clock_offset_s()
    {
        return QDateTime::currentDateTime().secsTo(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    }
    QByteArray snapshot_jpeg();
    bool wait_or_stop(int ms);
    bool is_stopping() const { return stopping.load(); }
    void record(const request_record &entry);

    gimbal_state *state;
    media_store *store;
    std::unique_ptr<media_store> own_store;
    http_camera_options options;
    QList<MHD_Daemon *> daemons;
    QList<listener *> listeners;
    QString error;

    mutable QMutex mutex; // guards everything below
    QMap<QString, QString> settings;
    QHash<QString, answer> scripted;
    QList<request_record> log;
    struct search
    {
        QString type;
        QString channel;
        QDateTime from;
        QDateTime to;
        int cursor = 0;
        bool started = false;
    };
    QMap<int, search> searches;
    int next_handle = 3001;
    int aborted = 0;
    // The camera's clock runs from whatever it was last set to; until then it is that of a camera
    // after power-up, far from the PC's.
    qint64 clock_offset_s = camera_power_up_clock_offset_s();
    hostile_answer::mode hostile = hostile_answer::off;
    QString hostile_key;
    QString refused_file;
    hostile_answer::mode hostile_for(const QByteArray &target) const;
    bool is_refused(const QString &file) const;
    std::function<QImage()> snapshot_source;

    unsigned char nonce_seed[32] = {};
    std::atomic<bool> stopping{false};
    std::atomic<int> delay_ms{0};
    std::atomic<bool> silent{false};
    std::atomic<qint64> transfer_rate{0};
    std::atomic<qint64> stall_after{-1};
    std::atomic<bool> damaged_snapshots{false};
    std::mutex stop_mutex;
    std::condition_variable stop_signal;
};
