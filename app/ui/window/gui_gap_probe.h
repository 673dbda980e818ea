#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Measures how long the GUI thread goes without answering: a short timer in that thread notes the
// time between its own ticks, and once per report interval logs the longest gap seen and how much
// of that gap the thread spent ready to run but waiting for a processor (Linux scheduler
// statistics; 0 elsewhere), so a busy machine can be told from a blocked program:
// "gui gap max <ms> ms over <n> ticks, <ms> ms of it waiting for a CPU" (category
// "tervane.gui.gap"). Made only when asked for (environment variable
// TERVANE_GUI_GAP_PROBE=<report interval in ms>), so a normal run pays nothing.
class gui_gap_probe : public QObject
{
    Q_OBJECT

public:
    static constexpr int tick_ms = 50;

    explicit gui_gap_probe(int report_interval_ms, QObject *parent = nullptr);

    // The probe the environment asks for, or null. The report interval is clamped to 100..60000 ms.
    static gui_gap_probe *from_environment(QObject *parent);

    qint64 max_gap_ms() const { return interval_max_ms; }

Q_SIGNALS:
    void reported(qint64 max_gap_ms, int ticks, qint64 cpu_wait_ms);

private:
    void tick();
    static qint64 cpu_wait_ns();

    QTimer ticker;
    QElapsedTimer since_tick;
    QElapsedTimer since_report;
    int report_ms;
    qint64 interval_max_ms = 0;
    qint64 interval_max_wait_ms = 0;
    qint64 last_wait_ns = 0;
    int ticks = 0;
};
