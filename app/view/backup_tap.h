#pragma once

#include <QIODevice>

#include <atomic>

class video_backup;

// The decoder's raw-record device for the local backup: each write is one received video packet
// (Annex-B), which it hands to the backup with its arrival time, whether it is a key picture and
// whether the stream is H.264 or H.265. The device stays open and installed on the decoder for the
// program's life; the backup itself decides, under its own lock, whether a recording takes the
// packet. So starting and stopping a recording never touches the decoder the decode thread uses.
class backup_tap : public QIODevice
{
    Q_OBJECT

public:
    explicit backup_tap(video_backup *backup, QObject *parent = nullptr);

    bool isSequential() const override { return true; }

    // 0 H.264, 1 H.265, -1 not recognisable from this packet's units.
    static int stream_kind(const QByteArray &annexb);
    static bool is_key(const QByteArray &annexb, int kind);

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override;

private:
    video_backup *backup;
    std::atomic<int> kind{-1};  // found from the first parameter set seen
};
