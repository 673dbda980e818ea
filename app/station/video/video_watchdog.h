#pragma once

#include <QtGlobal>

// When a stream counts as lost: more than `limit` seconds, on a whole-second clock, since the last
// decode attempt that produced a picture. The clock is the caller's, so the rule is checked without
// waiting for real seconds.
class video_watchdog
{
public:
    explicit video_watchdog(qint64 start_s, qint64 limit_s = 8)
        : last_picture_s(start_s)
        , limit(limit_s)
    {
    }

    // After every decode attempt. A picture restarts the count, so a stream that keeps sending is
    // never declared lost however long it has run. True once the stream is to be declared lost.
    bool expired(bool picture, qint64 now_s)
    {
        if (picture) {
            last_picture_s = now_s;
            return false;
        }
        if (now_s - last_picture_s > limit) {
            last_picture_s = now_s;
            return true;
        }
        return false;
    }

private:
    qint64 last_picture_s;
    qint64 limit;
};
