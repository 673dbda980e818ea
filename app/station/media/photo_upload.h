#pragma once

#include <Nrcapc7.h>

#include <QString>

#include <atomic>
#include <functional>

// Results of uploading one photo.
enum photo_upload_result : int
{
    upload_done = 0,
    upload_unreadable = -1,   // the file cannot be opened, or (worker) is empty
    upload_no_stream = -2,    // the platform opened no stream
    upload_send_failed = -3,  // a block, the closing block or a read of the file failed
    upload_cancelled = -4,    // logout while the photo was on its way: it stays queued
};

// The dialog's own upload closes its stream at once; the worker gives the platform 1000 s and
// reports progress after every block.
enum class upload_flavour
{
    dialog,
    worker
};

// Pauses between the steps of an upload; the platform's client expects them.
struct upload_pacing
{
    int block_ms = 100;   // after every block (worker)
    int resend_ms = 100;  // after every resend of a block answered 28673
    int final_ms = 1000;  // between the closing block and stopping the stream
};

constexpr int upload_block_size = 5000;
constexpr int upload_max_resends = 100;

// Sends one file to `target` as a stream of blocks. `progress` gets the percentage after each block
// and 100 at the end; `cancel` (may be null) is looked at between blocks and during pauses.
// Percentages are computed in 64 bits: bytes × 100 overflows an int above ~21 MB.
int upload_photo(C7HANDLE session, C7HANDLE target, const QString &path, upload_flavour flavour,
                 const upload_pacing &pacing, const std::function<void(int)> &progress,
                 const std::atomic<bool> *cancel);
