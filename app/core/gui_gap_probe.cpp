/*
 * Measures how late the GUI event loop runs a short repeating timer. Each tick records the gap
 * since the previous tick. Once per report interval, the largest gap and the tick count are
 * logged, emitted and reset.
 */
#include "gui_gap_probe.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(gui_gap_log, "tervane.gui.gap", QtInfoMsg)

gui_gap_probe::gui_gap_probe(int report_interval_ms, QObject *parent)
    : QObject(parent)
    , report_ms(qBound(100, report_interval_ms, 60000))
{
    // A precise timer: a coarse one may itself fire up to 5 % late and blur the figure.
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(tick_ms);
    connect(&ticker, &QTimer::timeout, this, &gui_gap_probe::tick);
    since_tick.start();
    since_report.start();
    ticker.start();
}

gui_gap_probe *gui_gap_probe::from_environment(QObject *parent)
{
    bool ok = false;
    // Only a positive integer turns the probe on, e.g. 2000 reports every two seconds. Zero,
    // negative or non-numeric text gives null, and the constructor clamps values to 100..60000.
    const int interval = qEnvironmentVariableIntValue("TERVANE_GUI_GAP_PROBE", &ok);
    if (!ok || interval <= 0)
        return nullptr;
    return new gui_gap_probe(interval, parent);
}

void gui_gap_probe::tick()
{
    // restart returns the milliseconds since the previous tick, including any time the event loop
    // was busy.
    const qint64 gap = since_tick.restart();
    interval_max_ms = qMax(interval_max_ms, gap);
    ++ticks;
    if (since_report.elapsed() < report_ms)
        return;
    since_report.restart();
    qCInfo(gui_gap_log, "gui gap max %lld ms over %d ticks", interval_max_ms, ticks);
    Q_EMIT reported(interval_max_ms, ticks);
    interval_max_ms = 0;
    ticks = 0;
}
