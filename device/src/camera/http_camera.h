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

    // Saves the body in dir + "/" + the URL's file name; returns when the transfer ends, fails, is
    // cancelled or stalls. Large recordings take as long as they take, but a camera that sends
    // nothing for stallTimeout() ms ends the transfer. True only when the whole file was saved;
    // otherwise no file is left.
    bool downloadFile(const QString &url, const QString &dir);
    // Saves the body in dir + separator + local time + ".jpg" (a counter suffix when that name is
    // taken); empty result when the file could not be created or the transfer failed.
    QString downloadSnapshot(const QString &url, const QString &dir);

    int stallTimeout() const { return stall_timeout_ms; }
    void setStallTimeout(int ms) { stall_timeout_ms = ms; }

    int lastError() const { return error_code; }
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

    static constexpr int max_name_counter = 1000;
    void ensureDialog();

    QNetworkAccessManager download_manager;
    QNetworkReply *download_reply = nullptr;
    QPointer<QProgressDialog> progress;
    QNetworkAccessManager request_manager;
    QString save_path;
    QFile *save_file = nullptr;
    bool save_failed = false;
    bool transfer_ok = false; // the last transfer's verdict, set when it ends
    int error_code = 0;
    int stall_timeout_ms = 30000;
};
