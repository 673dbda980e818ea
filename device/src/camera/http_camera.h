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
    // True when the answer contains "OK".
    bool getOk(const QString &url, int timeoutMs);
    // The answer bytes, 2000 ms time-out, progress shown.
    QByteArray getRaw(const QString &url);
    static QString findValue(const QByteArray &bytes, const QString &key);

    // Saves the body in dir + "/" + the URL's file name; returns when the transfer ends, fails or
    // is cancelled. There is no time limit: large recordings take as long as they take.
    void downloadFile(const QString &url, const QString &dir);
    // Saves the body in dir + separator + local time + ".jpg"; empty result when the transfer failed.
    QString downloadSnapshot(const QString &url, const QString &dir);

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
    void startDownload(const QString &url, const QString &savePath);
    void ensureDialog();

    QNetworkAccessManager download_manager;
    QNetworkReply *download_reply = nullptr;
    QPointer<QProgressDialog> progress;
    QNetworkAccessManager request_manager;
    QString save_path;
    QFile *save_file = nullptr;
    int error_code = 0;
};
