#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

#include <array>

class decode_thread;
class QLabel;
class station_state;
enum class link_state;

// The state of the station's links at a glance, on the live and on the setup face: the command link,
// the main video (with its frame rate), the relay, the recording (with its time) and the photos
// waiting for upload. Each item is a label whose accessible name is its text ("gimbal link: …",
// "video: …", "relay: …", "recording…", "upload: …"), so a screen reader reads the same.
class status_strip : public QWidget
{
    Q_OBJECT

public:
    status_strip(const station_state *state, QWidget *parent);

    // Pictures of this stream are counted for the frame rate.
    void count_pictures_of(decode_thread *stream);
    void retranslate();

    enum item { link_item, video_item, relay_item, recording_item, upload_item, item_count };
    QLabel *label(item which) const { return items[which]; }

public Q_SLOTS:
    void upload_counts(int uploaded, int queued);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Along the bottom right of the window, above the faces (the top holds the counters and the
    // picture's own marks, the bottom left the live view's status line).
    void place();
    void show_item(item which, const QString &text, const char *color);
    void tick();

    const station_state *const state;
    std::array<QLabel *, item_count> items{};
    QPointer<decode_thread> stream;
    int pictures_this_second = 0;
    int frame_rate = 0;
    QElapsedTimer recording_clock;
    int waiting_photos = 0;
};
