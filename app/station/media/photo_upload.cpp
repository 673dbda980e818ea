/*
 * Sends one photo to a platform target as a stream of fixed-size blocks through the C7 client
 * calls. upload_photo opens the stream and then loops: it checks cancel, reads a block and sends
 * it through send_block, which repeats the block while the platform answers C7_RESEND. A read of
 * zero bytes sends the empty closing block. Every exit after the stream opened stops the stream,
 * and pause lets a cancel cut any wait short.
 */
#include "photo_upload.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <vector>

namespace
{
bool cancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

// A pause that a logout may cut short.
void pause(int ms, const std::atomic<bool> *cancel)
{
    QElapsedTimer clock;
    clock.start();
    // Sleeps in slices of at most 20 ms, so a cancel is noticed within about 20 ms; a pause of 100
    // ms is five slices.
    while (clock.elapsed() < ms && !cancelled(cancel))
        QThread::msleep(ulong(qMin<qint64>(20, ms - clock.elapsed())));
}

// One block, sent again while the platform asks for it (up to upload_max_resends more times).
int send_block(C7HANDLE stream, const char *data, unsigned length, const upload_pacing &pacing,
               const std::atomic<bool> *cancel)
{
    int answer = C7_SendUpLoadFile(stream, data, length);
    // The pause follows each resend, not the first send. The loop ends on any answer other than
    // C7_RESEND, after upload_max_resends resends, or on cancel, and the last answer is returned.
    for (int resends = 0; answer == C7_RESEND && resends < upload_max_resends && !cancelled(cancel); ++resends) {
        answer = C7_SendUpLoadFile(stream, data, length);
        pause(pacing.resend_ms, cancel);
    }
    return answer;
}
} // namespace

int upload_photo(C7HANDLE session, C7HANDLE target, const QString &path, upload_flavour flavour,
                 const upload_pacing &pacing, const std::function<void(int)> &progress,
                 const std::atomic<bool> *cancel)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
        qDebug() << "打开文件失败!" << path;
        return upload_unreadable;
    }
    const qint64 total = file.size();
    if (flavour == upload_flavour::worker && total == 0) {
        qDebug("total size = 0 !");
        return upload_unreadable;
    }

    const auto now = static_cast<unsigned>(QDateTime::currentSecsSinceEpoch());
    // The worker asks for an end time 1000 s after the start; the dialog gives start and end the
    // same second.
    const unsigned end = flavour == upload_flavour::worker ? now + 1000 : now;
    C7HANDLE stream = nullptr;
    const int opened = C7_SC_UploadFile(session, target, now, end, "", "Upload", "jpg", &stream);
    if (opened != C7_OK || !stream) {
        qDebug() << "上传通道打开失败" << opened;
        return upload_no_stream;
    }

    std::vector<char> buffer(upload_block_size);
    qint64 sent = 0;
    for (;;) {
        if (cancelled(cancel)) {
            file.close();
            C7_StopStream(stream);
            qDebug() << "upload of" << path << "stopped by logout; it stays queued";
            return upload_cancelled;
        }
        // The buffer is zeroed before each read, so after a short final read the bytes past the
        // data are zeros rather than the previous block.
        std::fill(buffer.begin(), buffer.end(), 0);
        const qint64 read = file.read(buffer.data(), upload_block_size);
        if (read < 0) {
            // A read error is not the end of the file: ending the stream here would keep half a photo.
            qDebug() << "上传失败" << "read error" << file.errorString();
            file.close();
            pause(pacing.final_ms, cancel);
            C7_StopStream(stream);
            return upload_send_failed;
        }
        // A read of zero bytes is the end of the file: an empty block tells the platform that the
        // file is complete.
        if (read == 0) {
            const int answer = send_block(stream, buffer.data(), 0, pacing, cancel);
            file.close();
            if (answer != C7_OK) {
                // Without a good answer to the closing block the platform has not kept the file.
                qDebug() << "上传失败" << answer;
                pause(pacing.final_ms, cancel);
                C7_StopStream(stream);
                return upload_send_failed;
            }
            pause(pacing.final_ms, cancel);
            C7_StopStream(stream);
            if (progress)
                progress(100);
            return upload_done;
        }
        const int answer = send_block(stream, buffer.data(), unsigned(read), pacing, cancel);
        if (answer != C7_OK) {
            qDebug() << "上传失败" << answer;
            file.close();
            // A block still answered C7_RESEND because cancel cut its resends short counts as
            // cancelled, so the worker keeps the photo queued instead of treating it as failed.
            if (answer == C7_RESEND && cancelled(cancel)) {
                C7_StopStream(stream);
                return upload_cancelled;
            }
            pause(pacing.final_ms, cancel);
            C7_StopStream(stream);
            return upload_send_failed;
        }
        sent += read;
        if (flavour == upload_flavour::worker) {
            if (progress)
                progress(int(sent * 100 / total));
            pause(pacing.block_ms, cancel);
        }
    }
}
