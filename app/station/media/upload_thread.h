#pragma once

#include "photo_upload.h"

#include <Nrcapc7.h>

#include <QMutex>
#include <QStringList>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <vector>

// The photo upload worker: drains a queue of photo paths to the platform target chosen in the
// upload dialog. The queue is mirrored in "imgList.txt" in the program's data folder so that a
// crash or a power cut loses nothing: the file is replaced atomically on every change, and a path
// leaves it only once its upload has finished or its copy is in "failImgs". A photo that was on its
// way when the program died is therefore sent again after the restart (at least once, never lost).
//
// The queue and its file are shared by the window's thread (new photos, batch upload, the answer to
// the interrupted-upload question) and this thread; one lock guards both.
class upload_thread : public QThread
{
    Q_OBJECT

public:
    explicit upload_thread(QObject *parent = nullptr);
    ~upload_thread() override;

    static QString queue_file_path();
    // The folder that receives copies of the photos that failed: "failImgs" below the save path.
    static QString fail_folder();

    // The queue file held paths at construction: the last run ended before its uploads did.
    bool interrupted() const { return was_interrupted; }
    QStringList queued() const;
    // "No" to the interrupted-upload question: empties the queue and its file.
    void clear_queue();

    // The platform session and the resource photos go to; both stay owned by the dialog.
    void set_target(C7HANDLE session, C7HANDLE target);
    // Logout: no new upload starts, the photo on its way is stopped at the next block, and this
    // returns once the worker has let go of the session. Unfinished photos stay queued.
    void clear_target();

    // Ends the thread (the photo on its way stays queued) and waits for it.
    void stop();

    upload_pacing pacing;

Q_SIGNALS:
    void uploadProgress(QString name, int progress);
    void updateUploadProgress(int uploadSuccessNum, int uploadNum);

public Q_SLOTS:
    void slotInsertQueueImgpath(QString imgpath);

protected:
    void run() override;

private:
    // Caller holds `lock`.
    void save_queue();
    // True when the photo is safe outside the queue: its copy is in "failImgs", or it is gone from
    // disk (there is nothing left to keep).
    bool keep_failed_copy(const QString &path);

    mutable QMutex lock;
    QWaitCondition wake;   // new path, new target, stop
    QWaitCondition idle;   // the photo on its way is done
    QStringList queue;
    C7HANDLE session = nullptr;
    C7HANDLE target = nullptr;
    bool busy = false;
    bool stopping = false;
    std::atomic<bool> cancel{false};
    bool was_interrupted = false;
    // A failed photo whose copy could not be kept goes to the back of the queue and is tried again
    // after this pause, rather than at once and for ever.
    int retry_pause_ms = 2000;
    int queued_count = 0;
    int uploaded_count = 0;
    std::vector<char> work_buffer;
};
