/*
 * A precise 50 ms timer in the owning thread measures the time between its own ticks. It keeps the
 * longest gap of the current report window, together with the run-queue wait that accrued across
 * that gap. Once the window has elapsed, it logs and emits those figures and starts a new window.
 */
#include "gui_gap_probe.h"

#include <QFile>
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
    last_wait_ns = cpu_wait_ns();
    ticker.start();
}

qint64 gui_gap_probe::cpu_wait_ns()
{
#ifdef Q_OS_LINUX
    // "<ns on a CPU> <ns waiting on a run queue> <time slices>" for the calling thread.
    QFile stats(QStringLiteral("/proc/thread-self/schedstat"));
    if (stats.open(QIODevice::ReadOnly))
        return stats.readAll().split(' ').value(1).toLongLong();
#endif
    return 0;
}

gui_gap_probe *gui_gap_probe::from_environment(QObject *parent)
{
    bool ok = false;
    const int interval = qEnvironmentVariableIntValue("TERVANE_GUI_GAP_PROBE", &ok);
    if (!ok || interval <= 0)
        return nullptr;
    return new gui_gap_probe(interval, parent);
}

void gui_gap_probe::tick()
{
    const qint64 gap = since_tick.restart();
    const qint64 wait_ns = cpu_wait_ns();
    if (gap > interval_max_ms) {
        interval_max_ms = gap;
        // The wait is the run-queue time that accrued over this gap, clamped to 0..gap. For
        // example, a 300 ms gap across which the counter rose by 120000000 ns records 120 ms.
        interval_max_wait_ms = qBound<qint64>(0, (wait_ns - last_wait_ns) / 1000000, gap);
    }
    last_wait_ns = wait_ns;
    ++ticks;
    if (since_report.elapsed() < report_ms)
        return;
    since_report.restart();
    qCInfo(gui_gap_log, "gui gap max %lld ms over %d ticks, %lld ms of it waiting for a CPU", interval_max_ms, ticks,
           interval_max_wait_ms);
    Q_EMIT reported(interval_max_ms, ticks, interval_max_wait_ms);
    interval_max_ms = 0;
    interval_max_wait_ms = 0;
    ticks = 0;
}
