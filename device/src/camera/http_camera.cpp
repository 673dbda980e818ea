#include "http_camera.h"

#include "camera_answer.h"
#include "log_redact.h"

#include <QAuthenticator>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <climits>

http_camera::http_camera(QObject *parent)
    : QObject(parent)
    , download_manager(this)
    , request_manager(this)
{
    connect(&download_manager, &QNetworkAccessManager::authenticationRequired, this, &http_camera::authRequired);
    connect(&request_manager, &QNetworkAccessManager::authenticationRequired, this, &http_camera::authRequired);
}

http_camera::~http_camera()
{
    if (download_reply) {
        download_reply->disconnect(this);
        download_reply->abort();
        delete download_reply;
    }
    delete save_file;
}

QByteArray http_camera::request(const QString &url, int timeoutMs, bool showProgress)
{
    qDebug("%s", qUtf8Printable(log_redact::url(url)));
    error_code = 0;
    const QUrl target(url, QUrl::TolerantMode);
    if (url.isEmpty() || !target.isValid()) {
        qDebug() << "no request sent for an invalid URL";
        return QByteArray();
    }

    QNetworkReply *reply = request_manager.get(QNetworkRequest(target));
    // Qt stops reading from the socket once this much waits unread, so the bound holds even while
    // this wait sits under a deeper event loop and cannot look at the reply.
    reply->setReadBufferSize(answer_limit + 1);
    connect(reply, &QNetworkReply::errorOccurred, this, &http_camera::onHttpError);
    if (showProgress)
        connect(reply, &QNetworkReply::downloadProgress, this, &http_camera::onHttpReadProgress);

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5 % early
    timer.setInterval(timeoutMs);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    // Only our own reply ends the wait: a request made from an event delivered during this wait must
    // not cut it short.
    connect(&request_manager, &QNetworkAccessManager::finished, &loop, [&loop, reply](QNetworkReply *done) {
        if (done == reply)
            loop.quit();
    });
    // A camera that announces or sends more than any settings answer holds is not waited for.
    const auto over_limit = [reply] {
        return reply->bytesAvailable() > answer_limit
            || reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > answer_limit;
    };
    connect(reply, &QNetworkReply::metaDataChanged, &loop, [&loop, over_limit] {
        if (over_limit())
            loop.quit();
    });
    connect(reply, &QNetworkReply::readyRead, &loop, [&loop, over_limit] {
        if (over_limit())
            loop.quit();
    });
    timer.start();
    if (!reply->isFinished() && !over_limit())
        loop.exec();

    QByteArray answer;
    if (over_limit()) {
        qWarning("camera answer over %lld MiB: request given up", static_cast<long long>(answer_limit / (1024 * 1024)));
        error_code = QNetworkReply::UnknownContentError;
    } else if (!reply->isFinished()) {
        // A cut-off answer would pass for a whole one (a missing key reads as "no value").
        qWarning("camera answer not complete after %d ms: request given up", timeoutMs);
        error_code = QNetworkReply::TimeoutError;
    } else {
        answer = reply->readAll();
    }
    if (!reply->isFinished()) {
        // Close the connection now rather than let a late (or endless) answer arrive into nobody's
        // reply.
        reply->disconnect(this);
        reply->abort();
    }
    reply->deleteLater();
    return answer;
}

QString http_camera::getValue(const QString &url, const QString &key, int timeoutMs)
{
    const QByteArray answer = request(url, timeoutMs, false);
    qDebug("responseData:%s", answer.constData());
    if (key.isEmpty())
        return answer.isEmpty() ? QString() : QString::fromUtf8(answer);
    return findValue(answer, key);
}

bool http_camera::getOk(const QString &url, int timeoutMs)
{
    const QByteArray answer = request(url, timeoutMs, false);
    qDebug() << "receive data " << answer;
    return camera_answer::is_ok(answer);
}

QByteArray http_camera::getRaw(const QString &url)
{
    return request(url, 2000, true);
}

QString http_camera::findValue(const QByteArray &bytes, const QString &key)
{
    return camera_answer::find_value(bytes, key);
}

void http_camera::startDownload(const QString &url, QFile *file)
{
    error_code = 0;
    save_failed = false;
    transfer_ok = false;
    saved_bytes = 0;
    download_reply = download_manager.get(QNetworkRequest(QUrl::fromUserInput(url)));
    // Bytes go to disk as they come; this keeps what waits in memory bounded when the window is busy.
    download_reply->setReadBufferSize(answer_limit);
    connect(download_reply, &QNetworkReply::metaDataChanged, this, [this] { overTransferLimit(); });
    connect(download_reply, &QNetworkReply::finished, this, &http_camera::httpFinished);
    connect(download_reply, &QNetworkReply::readyRead, this, &http_camera::httpReadyRead);
    connect(download_reply, &QNetworkReply::errorOccurred, this, &http_camera::onHttpError);
    connect(download_reply, &QNetworkReply::downloadProgress, this, &http_camera::onHttpReadProgress);
    qDebug("Ready read");
    save_path = file->fileName();
    save_file = file;
}

QFile *http_camera::openSaveFile(const QString &path, QIODevice::OpenMode mode)
{
    qDebug("savepath %s", qUtf8Printable(path));
    auto *file = new QFile(path);
    if (file->open(QIODevice::ReadWrite | mode))
        return file;
    qDebug("open  file failed");
    delete file;
    return nullptr;
}

bool http_camera::downloadFile(const QString &url, const QString &dir)
{
    qDebug("%s", qUtf8Printable(log_redact::url(url)));
    if (download_reply) {
        // Started from an event delivered while another transfer waits: it would take over that
        // transfer's reply and file.
        qDebug("a download is already running");
        return false;
    }
    const QString name = QUrl::fromUserInput(url).fileName();
    // The bytes go to a side name and take the real one only once whole: a failed transfer leaves
    // neither a partial file nor a hole where an earlier copy was. Truncate: a part left by a killed
    // program must not keep its tail. A file that cannot be created is a failed download.
    const QString final_path = dir + QLatin1Char('/') + name;
    const QString part_path = final_path + QStringLiteral(".part");
    QFile *file = openSaveFile(part_path, QIODevice::Truncate);
    if (!file)
        return false;
    transfer_limit = file_limit;
    startDownload(url, file);
    QPointer<QNetworkReply> reply = download_reply;

    // Only finished() ends the wait: an error is reported first, while the reply may still be
    // delivering the camera's error page into the open file. A camera that stops sending would
    // hold the window here for good, so silence ends the transfer; every min_progress_bytes
    // restart the clock (a byte now and then does not).
    QEventLoop loop;
    QTimer stall;
    stall.setSingleShot(true);
    stall.setTimerType(Qt::PreciseTimer); // a coarse timer may give up 5 % early
    stall.setInterval(stall_timeout_ms);
    bool stalled = false;
    qint64 progress_mark = 0;
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::downloadProgress, &stall, [&stall, &progress_mark](qint64 received) {
        if (received - progress_mark >= min_progress_bytes) {
            progress_mark = received;
            stall.start();
        }
    });
    connect(&stall, &QTimer::timeout, &loop, [&] {
        stalled = true;
        loop.quit();
    });
    stall.start();
    if (!reply->isFinished())
        loop.exec();
    if (reply && download_reply == reply) {
        if (stalled && !reply->isFinished()) {
            qWarning("camera sent under %lld bytes in %d ms: download given up",
                     static_cast<long long>(min_progress_bytes), stall_timeout_ms);
            cancelDownload();
        } else {
            httpFinished();
        }
    }
    // httpFinished (on the reply's finished()) or cancelDownload (the operator) has judged it; a
    // failed part is gone already.
    if (transfer_ok) {
        QFile::remove(final_path);
        if (!QFile::rename(part_path, final_path)) {
            qWarning("cannot name the downloaded file %s", qUtf8Printable(final_path));
            QFile::remove(part_path);
            transfer_ok = false;
        }
    }
    return transfer_ok;
}

QString http_camera::downloadSnapshot(const QString &url, const QString &dir)
{
    qDebug("%s", qUtf8Printable(log_redact::url(url)));
    if (download_reply) {
        qDebug("a download is already running");
        return QString();
    }
    // Names have one-second resolution: a second photo in the same second gets a counter instead of
    // replacing the first. Creating the file only if new makes the choice and the claim one step.
    const QString stem = dir + QDir::separator()
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QFile *file = nullptr;
    QString path = stem + QStringLiteral(".jpg");
    for (int counter = 1; counter <= max_name_counter; ++counter) {
        file = openSaveFile(path, QIODevice::NewOnly);
        if (file || !QFile::exists(path))
            break;
        path = stem + QStringLiteral("_%1.jpg").arg(counter);
    }
    if (!file) {
        qDebug() << "img path" << QString();
        return QString();
    }
    transfer_limit = snapshot_limit;
    startDownload(url, file);
    QPointer<QNetworkReply> reply = download_reply;

    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10000);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start();
    if (!reply->isFinished())
        loop.exec();

    if (reply && download_reply == reply) {
        if (reply->isFinished())
            httpFinished();
        else
        {
            qWarning("camera snapshot not complete after 10 s: given up");
            cancelDownload(); // a snapshot still arriving after 10 s is a failed one, not a short file
        }
    }
    qDebug() << "img path" << path;
    if (error_code != 0 || save_failed)
        return QString();
    return path;
}

void http_camera::httpReadyRead()
{
    if (!save_file || !download_reply)
        return;
    writeToSaveFile(download_reply->readAll());
    overTransferLimit();
}

void http_camera::writeToSaveFile(const QByteArray &bytes)
{
    if (!bytes.isEmpty() && save_file->write(bytes) != bytes.size())
        save_failed = true; // disk full: what is kept would be a cut-off file
    saved_bytes += bytes.size();
}

bool http_camera::overTransferLimit()
{
    if (!download_reply)
        return false;
    const qint64 announced = download_reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (saved_bytes <= transfer_limit && announced <= transfer_limit)
        return false;
    qWarning("camera file over %lld MiB: download given up", static_cast<long long>(transfer_limit / (1024 * 1024)));
    cancelDownload();
    error_code = QNetworkReply::UnknownContentError;
    return true;
}

void http_camera::httpFinished()
{
    qDebug("httpFinished");
    QNetworkReply *reply = download_reply;
    QFile *file = save_file;
    download_reply = nullptr;
    save_file = nullptr;
    if (file) {
        save_file = file;
        if (reply)
            writeToSaveFile(reply->readAll());
        save_file = nullptr;
        file->close();
        // A failed transfer leaves the camera's error page or a truncated body: not a file to keep.
        transfer_ok = reply && reply->error() == QNetworkReply::NoError && !save_failed && saved_bytes <= transfer_limit;
        if (saved_bytes > transfer_limit)
            qWarning("camera file over %lld MiB: download given up",
                     static_cast<long long>(transfer_limit / (1024 * 1024)));
        if (!transfer_ok)
            file->remove();
        delete file;
    }
    if (reply) {
        reply->disconnect(this);
        reply->deleteLater();
    }
}

void http_camera::cancelDownload()
{
    QNetworkReply *reply = download_reply;
    QFile *file = save_file;
    download_reply = nullptr;
    save_file = nullptr;
    transfer_ok = false;
    if (file) {
        file->close();
        file->remove(); // a cut-off recording must not pass for a downloaded one
        delete file;
    }
    if (reply) {
        reply->disconnect(this);
        error_code = QNetworkReply::OperationCanceledError;
        reply->abort();
        reply->deleteLater();
    }
}

void http_camera::onHttpError(QNetworkReply::NetworkError error)
{
    error_code = error;
    qDebug() << "onHttpError and error code is "
             << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
}

void http_camera::onHttpReadProgress(qint64 readBytes, qint64 totalBytes)
{
    qDebug("progress %lld,%lld", static_cast<long long>(readBytes), static_cast<long long>(totalBytes));
    Q_EMIT transfer_progress(readBytes, totalBytes > 0 ? totalBytes : -1);
}

void http_camera::authRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    Q_UNUSED(reply)
    qDebug("authRequired");
    authenticator->setUser(QStringLiteral("admin"));
    authenticator->setPassword(QStringLiteral("pqlaz"));
}
