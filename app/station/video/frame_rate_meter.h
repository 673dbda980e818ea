#pragma once

#include <QString>
#include <QtGlobal>

#include <deque>

// The figures of the live view's optional overlay: pictures painted per second over the last second,
// and the median time from a picture leaving the decoder to its paint over the last 30 pictures.
// Times are steady-clock nanoseconds given by the caller, so the rule is checked without a clock.
class frame_rate_meter
{
public:
    // One picture painted at `painted_ns` that the decoder produced at `decoded_ns`.
    void add(qint64 painted_ns, qint64 decoded_ns);
    // Forgets everything, e.g. when the stream restarts.
    void clear();

    // Pictures in the second before `now_ns`.
    double fps(qint64 now_ns) const;
    // Median latency in milliseconds; -1 before the first picture.
    double median_latency_ms() const;
    // "30.0 fps  12 ms", or "-- fps" before the first picture.
    QString text(qint64 now_ns) const;

private:
    std::deque<qint64> paints;
    std::deque<qint64> latencies;
};
