/*
 * Defines the process-wide shared values and the shared_text accessors. get and set take the same
 * mutex, so a reader receives a whole copy of the text.
 */
#include "global_state.h"

#include <tervane_version.h>

std::atomic<int> conn_mode{0};
std::atomic<int> camera_type{0};
std::atomic<bool> video_connected{false};
bool full_screen = false;
shared_text global_tavrin_tcpip;
shared_text global_tavrin_tcpport;
shared_text global_tavrin_rtspip;
bool aim_point = false;
bool backup = false;

const char *const tervane_version = TERVANE_VERSION;

QString shared_text::get() const
{
    QMutexLocker lock(&mutex);
    // The returned copy is made before the lock is released.
    return value;
}

void shared_text::set(const QString &text)
{
    QMutexLocker lock(&mutex);
    value = text;
}
