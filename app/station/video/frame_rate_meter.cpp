/*
 * Keeps two short histories: add trims paint times to the second before the newest paint and caps
 * latencies at 30 entries. fps counts the paint times in the second ending at the given moment;
 * the median sorts a copy of the latencies.
 */
#include "frame_rate_meter.h"

#include <algorithm>
#include <vector>

namespace {
constexpr qint64 second_ns = 1000000000;
constexpr size_t latency_window = 30;
} // namespace

void frame_rate_meter::add(qint64 painted_ns, qint64 decoded_ns)
{
    paints.push_back(painted_ns);
    // Paint times rise; anything older than a second is of no use any more.
    while (!paints.empty() && paints.front() <= painted_ns - second_ns)
        paints.pop_front();
    // A decode time later than the paint time counts as 0 ms rather than negative.
    latencies.push_back(qMax<qint64>(0, painted_ns - decoded_ns));
    if (latencies.size() > latency_window)
        latencies.pop_front();
}

void frame_rate_meter::clear()
{
    paints.clear();
    latencies.clear();
}

double frame_rate_meter::fps(qint64 now_ns) const
{
    // Counts the window (now − 1 s, now], so paints older than a second since the last add are
    // left out even though they are still stored.
    return double(std::count_if(paints.begin(), paints.end(),
                                [&](qint64 t) { return t > now_ns - second_ns && t <= now_ns; }));
}

double frame_rate_meter::median_latency_ms() const
{
    if (latencies.empty())
        return -1;
    std::vector<qint64> sorted(latencies.begin(), latencies.end());
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    // Example: latencies of 4, 6, 8 and 10 ms give an even count and a median of (6 + 8) / 2 = 7
    // ms.
    const double median = n % 2 ? double(sorted[n / 2]) : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    return median / 1e6;
}

QString frame_rate_meter::text(qint64 now_ns) const
{
    if (latencies.empty())
        return QStringLiteral("-- fps");
    return QStringLiteral("%1 fps  %2 ms").arg(fps(now_ns), 0, 'f', 1).arg(median_latency_ms(), 0, 'f', 0);
}
