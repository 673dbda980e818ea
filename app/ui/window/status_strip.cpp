/*
 * Builds and refreshes the status strip: five labels in a row, rewritten by retranslate from the
 * station state's link and recording queries, the picture count and the upload backlog. Link and
 * recording signals, upload counts and a one-second timer each trigger retranslate. The timer also
 * turns the pictures counted in the past second into the frame rate. After each refresh the strip
 * resizes to its text and moves to the bottom right of its parent, and it moves again whenever the
 * parent resizes.
 */
#include "status_strip.h"

#include "decode_thread.h"
#include "station_state.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

namespace {

const char *const green = "#3fbf5f";
const char *const amber = "#e0a030";
const char *const grey = "#9aa4b4";
const char *const red = "#e04040";

// Up maps to green, connecting to amber, and any other state to grey.
const char *color_of(link_state state)
{
    return state == link_state::up ? green : state == link_state::connecting ? amber : grey;
}

} // namespace

status_strip::status_strip(const station_state *state_, QWidget *parent)
    : QWidget(parent)
    , state(state_)
{
    setObjectName(QStringLiteral("status_strip"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#status_strip { background: rgba(5, 6, 9, 170); border-radius: 4px; }"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 8, 2);
    row->setSpacing(14);
    for (QLabel *&label : items) {
        label = new QLabel(this);
        label->setFocusPolicy(Qt::TabFocus); // reachable for a screen reader's review
        row->addWidget(label);
    }
    const auto refresh = [this] { retranslate(); };
    connect(state, &station_state::command_link_changed, this, refresh);
    connect(state, &station_state::video_link_changed, this, refresh);
    connect(state, &station_state::relay_link_changed, this, refresh);
    connect(state, &station_state::recording_changed, this, [this](bool on) {
        // The clock starts when recording turns on, so the time shown counts from that signal
        // rather than from the strip's creation.
        if (on)
            recording_clock.start();
        else
            recording_clock.invalidate();
        retranslate();
    });
    // Watching the parent lets the strip re-place itself on each parent resize.
    if (parent)
        parent->installEventFilter(this);
    auto *second = new QTimer(this);
    connect(second, &QTimer::timeout, this, &status_strip::tick);
    second->start(1000);
    retranslate();
}

void status_strip::count_pictures_of(decode_thread *stream_)
{
    stream = stream_;
    connect(stream_, &decode_thread::send_img, this, [this] { ++pictures_this_second; });
}

void status_strip::upload_counts(int uploaded, int queued)
{
    // The backlog is queued minus uploaded, floored at 0: 7 queued with 9 uploaded shows 0.
    waiting_photos = qMax(0, queued - uploaded);
    retranslate();
}

void status_strip::tick()
{
    frame_rate = pictures_this_second;
    pictures_this_second = 0;
    retranslate();
}

void status_strip::retranslate()
{
    const link_state command = state->command_link();
    show_item(link_item,
              command == link_state::up           ? tr("gimbal link: connected")
              : command == link_state::connecting ? tr("gimbal link: reconnecting")
                                                  : tr("gimbal link: off"),
              color_of(command));
    const link_state video = state->video_link(0);
    show_item(video_item,
              video == link_state::up           ? tr("video: live, %1 fps").arg(frame_rate)
              : video == link_state::connecting ? tr("video: lost, reconnecting")
                                                : tr("video: off"),
              color_of(video));
    const link_state relay = state->relay_link();
    show_item(relay_item,
              relay == link_state::up           ? tr("relay: connected")
              : relay == link_state::connecting ? tr("relay: reconnecting")
                                                : tr("relay: off"),
              color_of(relay));
    if (state->recording() && recording_clock.isValid()) {
        // Whole seconds are shown as zero-padded minutes:seconds, so 125 s gives 02:05. Minutes do
        // not wrap at 60, so 3725 s gives 62:05.
        const qint64 s = recording_clock.elapsed() / 1000;
        show_item(recording_item,
                  tr("recording %1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0')),
                  red);
    } else {
        show_item(recording_item, tr("recording: off"), grey);
    }
    // The %n form chooses the plural by the count.
    show_item(upload_item, tr("upload: %n waiting", nullptr, waiting_photos), waiting_photos > 0 ? amber : grey);
    adjustSize();
    place();
}

void status_strip::place()
{
    if (QWidget *window = parentWidget()) {
        // Left of the live view's settings button in the bottom-right corner.
        move(qMax(0, window->width() - width() - 48), window->height() - height() - 4);
        raise();
    }
}

bool status_strip::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

void status_strip::show_item(item which, const QString &text, const char *color)
{
    QLabel *label = items[which];
    // Text and accessible name are set only when they change, so per-second refreshes leave
    // unchanged labels alone; the colour style is reapplied every time.
    if (label->text() != text) {
        label->setText(text);
        label->setAccessibleName(text);
    }
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(color)));
}
