/*
 * Runs the photo upload queue on its own thread and mirrors it on disk. The window's thread adds
 * paths, sets or clears the target and empties the queue. run takes the first path under the lock
 * and uploads it without the lock. It then removes the path, keeps a copy of a failed photo or
 * puts the path back, and rewrites the queue file. busy, cancel and the idle condition let
 * clear_target and stop interrupt the upload in progress and wait for it to end.
 */
#include "upload_thread.h"

#include "app_settings.h"
#include "photo_folder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

upload_thread::upload_thread(QObject *parent)
    : QThread(parent)
    , work_buffer(1024 * 1024)
{
    // The C7 client gets a 1 MiB work buffer that lives as long as this object.
    C7_Initialize(work_buffer.data(), unsigned(work_buffer.size()));
    QFile file(queue_file_path());
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray content = file.readAll();
        // Any non-blank content counts as an interrupted run, even when the length check below
        // drops every line.
        was_interrupted = !content.trimmed().isEmpty();
        for (QByteArray line : content.split('\n')) {
            // Lines ending in CR LF read the same as lines ending in LF.
            if (line.endsWith('\r'))
                line.chop(1);
            const QString path = QString::fromUtf8(line);
            // Lines of three characters or fewer, blank ones included, are not queued.
            if (path.size() > 3)
                queue.append(path);
        }
    }
    queued_count = queue.size();
}

upload_thread::~upload_thread()
{
    stop();
}

QString upload_thread::queue_file_path()
{
    // The program's own folder is read-only once installed; the per-user data folder is not.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QDir(folder).filePath(QStringLiteral("imgList.txt"));
}

QString upload_thread::fail_folder()
{
    return QDir(photo_save_folder()).filePath(QStringLiteral("failImgs"));
}

QStringList upload_thread::queued() const
{
    QMutexLocker locker(&lock);
    return queue;
}

void upload_thread::clear_queue()
{
    int success = 0;
    int total = 0;
    {
        QMutexLocker locker(&lock);
        // Only the paths still queued leave the total, so finished uploads keep counting: with 5
        // queued, 2 uploaded and 3 cleared, the signal says 2 of 2.
        queued_count -= queue.size();
        queue.clear();
        save_queue();
        success = uploaded_count;
        total = queued_count;
    }
    Q_EMIT updateUploadProgress(success, total);
}

void upload_thread::set_target(C7HANDLE session_, C7HANDLE target_)
{
    QMutexLocker locker(&lock);
    session = session_;
    target = target_;
    wake.wakeAll();
}

void upload_thread::clear_target()
{
    QMutexLocker locker(&lock);
    session = nullptr;
    target = nullptr;
    // wait releases the lock while it sleeps, so run can take the lock to clear busy and wake
    // idle. Session and target are already null, so no new upload starts in the meantime.
    if (busy)
        cancel = true;
    while (busy)
        idle.wait(&lock);
}

void upload_thread::stop()
{
    {
        QMutexLocker locker(&lock);
        stopping = true;
        if (busy)
            cancel = true;
        wake.wakeAll();
    }
    // QThread::wait is called outside the lock, because run needs the lock to see stopping and
    // return.
    wait();
}

void upload_thread::slotInsertQueueImgpath(QString imgpath)
{
    // An empty path is no photo: counting it would leave the counter short of its total for ever.
    if (imgpath.trimmed().isEmpty())
        return;
    int success = 0;
    int total = 0;
    {
        QMutexLocker locker(&lock);
        ++queued_count;
        queue.append(imgpath);
        save_queue();
        success = uploaded_count;
        total = queued_count;
        wake.wakeAll();
    }
    Q_EMIT updateUploadProgress(success, total);
}

void upload_thread::save_queue()
{
    // Written beside the old file and renamed over it: a crash leaves the old list or the new one,
    // never half of one.
    const QString path = queue_file_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    // QSaveFile writes to a temporary file that commit renames over the target; a failed open or
    // commit leaves the old list in place.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot write the upload queue" << path << file.errorString();
        return;
    }
    for (const QString &entry : qAsConst(queue)) {
        file.write(entry.toUtf8());
        file.write("\n");
    }
    if (!file.commit())
        qWarning() << "cannot write the upload queue" << path << file.errorString();
}

bool upload_thread::keep_failed_copy(const QString &path)
{
    if (!QFileInfo(path).isFile()) {
        qWarning() << "the failed photo" << path << "is no longer on disk: nothing to keep";
        return true;
    }
    const QString folder = fail_folder();
    if (!QDir().mkpath(folder)) {
        qWarning() << "cannot make" << folder << ": the failed photo" << path << "stays queued";
        return false;
    }
    const QString copy = QDir(folder).filePath(QFileInfo(path).fileName());
    // QFile::copy does not overwrite an existing file, so an older copy with the same name is
    // removed first.
    QFile::remove(copy);
    if (!QFile::copy(path, copy)) {
        qWarning() << "cannot keep a copy of the failed photo" << path << "in" << folder << ": it stays queued";
        return false;
    }
    return true;
}

void upload_thread::run()
{
    for (;;) {
        QString path;
        C7HANDLE use_session = nullptr;
        C7HANDLE use_target = nullptr;
        {
            QMutexLocker locker(&lock);
            if (stopping)
                return;
            // Without a target or a path the thread waits up to 100 ms and then checks stopping
            // again; wake ends the wait early.
            if (queue.isEmpty() || !target) {
                wake.wait(&lock, 100);
                continue;
            }
            path = queue.first();
            use_session = session;
            use_target = target;
            // busy and cancel are set under the lock together with the copied handles, so
            // clear_target and stop see either no upload or one they can cancel.
            busy = true;
            cancel = false;
        }

        const int result = upload_photo(
            use_session, use_target, path, upload_flavour::worker, pacing,
            [this, &path](int percent) { Q_EMIT uploadProgress(path, percent); }, &cancel);

        if (result == upload_done) {
            int success = 0;
            int total = 0;
            {
                QMutexLocker locker(&lock);
                success = ++uploaded_count;
                total = queued_count;
            }
            Q_EMIT updateUploadProgress(success, total);
        }
        bool kept = true;
        if (result != upload_done && result != upload_cancelled) {
            Q_EMIT uploadProgress(path, result);
            kept = keep_failed_copy(path);
        }

        QMutexLocker locker(&lock);
        if (result != upload_cancelled) {
            // The path is looked up again because clear_queue may have emptied the queue during
            // the upload; a path no longer present is not removed.
            const int at = queue.indexOf(path);
            if (at >= 0)
                queue.removeAt(at);
            // A failed photo whose copy could not be kept goes to the back of the queue, behind
            // the other paths.
            if (!kept)
                queue.append(path);
            save_queue();
        }
        busy = false;
        cancel = false;
        idle.wakeAll();
        // The retry pause waits on wake, so a new path, a new target or stop ends it early.
        if (!kept && !stopping)
            wake.wait(&lock, retry_pause_ms);
    }
}
