#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

class QAuthenticator;
class QFile;
class QProgressDialog;

// Blocking HTTP GETs to a network camera. Each call sends one request and waits for it in a local
// event loop, so the caller gets a plain result while timers and paint events keep running. File
// transfers go through a second manager so that a long download never shares a wait with a
// settings request.
class http_camera : public QObject
{
    Q_OBJECT

public:
    explicit http_camera(QObject *parent = nullptr);
    ~http_camera() override;

    // The whole answer when `key` is empty, else the value of `key` (null when nothing came back).
    QString getValue(const QString &url, const QString &key, int timeoutMs);
    // True when one line of the answer is exactly "OK" (white space around it ignored).
    bool getOk(const QString &url, int timeoutMs);
    // The answer bytes, 2000 ms time-out, progress shown.
    QByteArray getRaw(const QString &url);
    static QString findValue(const QByteArray &bytes, const QString &key);

    // Saves the body in dir + "/" + the URL's file name (written as name + ".part" until whole);
    // returns when the transfer ends, fails, is cancelled or stalls. Large recordings take as long
    // as they take, but a camera that sends under min_progress_bytes in stallTimeout() ms, or more
    // than fileLimit(), ends the transfer. True only when the whole file was saved; otherwise no
    // file is left (and an earlier copy under that name stays as it was).
    bool downloadFile(const QString &url, const QString &dir);
    // Saves the body in dir + separator + local time + ".jpg" (a counter suffix when that name is
    // taken); empty result when the file could not be created or the transfer failed.
    QString downloadSnapshot(const QString &url, const QString &dir);

    int stallTimeout() const { return stall_timeout_ms; }
    void setStallTimeout(int ms) { stall_timeout_ms = ms; }
    // Largest stored file accepted; a transfer that goes past it is given up (no file kept).
    qint64 fileLimit() const { return file_limit; }
    void setFileLimit(qint64 bytes) { file_limit = bytes; }

    // Bounds on what a camera may send. A settings answer is a few lines of text; a snapshot is
    // one JPEG. Stored files go to disk as they arrive, up to fileLimit(), and must move at least
    // min_progress_bytes within every stallTimeout(): a camera dribbling a byte now and then holds
    // the window as surely as a silent one.
    static constexpr qint64 answer_limit = 1024 * 1024;
    static constexpr qint64 snapshot_limit = 32 * 1024 * 1024;
    // Cards are FAT32 or split recordings at its 4 GiB file size.
    static constexpr qint64 default_file_limit = Q_INT64_C(4) * 1024 * 1024 * 1024;
    static constexpr qint64 min_progress_bytes = 4096;

    // Null in programs without widgets.
    QProgressDialog *progressDialog() const;

public Q_SLOTS:
    void authRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    void onHttpError(QNetworkReply::NetworkError error);
    void onHttpReadProgress(qint64 readBytes, qint64 totalBytes);
    void httpReadyRead();
    void httpFinished();
    void cancelDownload();

private:
    QByteArray request(const QString &url, int timeoutMs, bool showProgress);
    static QFile *openSaveFile(const QString &path, QIODevice::OpenMode mode);
    void startDownload(const QString &url, QFile *file);
    void writeToSaveFile(const QByteArray &bytes);
    // Aborts the running transfer when it has passed its bound; true when it did.
    bool overTransferLimit();

    static constexpr int max_name_counter = 1000;
    void ensureDialog();

    QNetworkAccessManager download_manager;
    QNetworkReply *download_reply = nullptr;
    QPointer<QProgressDialog> progress;
    QNetworkAccessManager request_manager;
    QString save_path;
    QFile *save_file = nullptr;
    bool save_failed = false;
    qint64 saved_bytes = 0;
    qint64 transfer_limit = 0; // bound of the running transfer
    bool transfer_ok = false; // the last transfer's verdict, set when it ends
    int error_code = 0;
    int stall_timeout_ms = 30000;
    qint64 file_limit = default_file_limit;
};
