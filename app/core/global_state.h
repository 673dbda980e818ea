#pragma once

#include <QMutex>
#include <QString>

#include <atomic>

// Values shared by several parts of the program as process-wide variables. The connection worker and
// the decode threads poll what the GUI thread writes (and the other way round), so the flags are
// atomics: same values and meanings, but no torn or cached reads.

extern std::atomic<int> conn_mode;        // 1 direct data link, 2 cloud relay, 0 until a connection page is shown
extern std::atomic<int> camera_type;      // camera type code 0..7
extern std::atomic<bool> video_connected; // the RTSP video link is up
extern bool full_screen;                  // the main window is in full-screen mode
extern bool aim_point;                    // gimbal menu: draw the aim point
extern bool backup;                       // gimbal menu: keep a local video backup

// A text that one thread writes while another reads it. A QString shared without a lock can be
// freed under the reader's feet, so every access takes a copy under the lock.
class shared_text
{
public:
    QString get() const;
    void set(const QString &text);
    operator QString() const { return get(); }
    shared_text &operator=(const QString &text)
    {
        set(text);
        return *this;
    }
    bool isEmpty() const { return get().isEmpty(); }

private:
    mutable QMutex mutex;
    QString value;
};

// The direct-mode endpoint as last saved on the direct-mode page: the GUI thread writes it, the
// connection worker reads it.
extern shared_text global_tavrin_tcpip;
extern shared_text global_tavrin_tcpport;
extern shared_text global_tavrin_rtspip;

extern const char *const tervane_version;
