// The figures of the live view's frame-rate and latency overlay.
#include "frame_rate_meter.h"

#include <QtTest>

namespace {
constexpr qint64 ms = 1000000;
}

class test_frame_rate_meter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void figures_data()
    {
        QTest::addColumn<int>("pictures");
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<int>("latency_ms");
        QTest::addColumn<double>("fps");
        QTest::newRow("30 fps, 12 ms") << 90 << 33 << 12 << 31.0;  // 33 ms steps: 31 paints fit in a second
        QTest::newRow("25 fps, 40 ms") << 50 << 40 << 40 << 25.0;
        QTest::newRow("fewer than a second's worth") << 5 << 40 << 3 << 5.0;
        QTest::newRow("one picture a second") << 4 << 1000 << 80 << 1.0;
    }

    void figures()
    {
        QFETCH(int, pictures);
        QFETCH(int, interval_ms);
        QFETCH(int, latency_ms);
        QFETCH(double, fps);
        frame_rate_meter meter;
        qint64 t = 5000 * ms;
        for (int i = 0; i < pictures; ++i) {
            t += interval_ms * ms;
            meter.add(t, t - latency_ms * ms);
        }
        QCOMPARE(meter.fps(t), fps);
        QCOMPARE(meter.median_latency_ms(), double(latency_ms));
        // A stalled stream: no pictures in the last second, 0 fps.
        QCOMPARE(meter.fps(t + 1001 * ms), 0.0);
    }

    void median_of_the_last_thirty()
    {
        frame_rate_meter meter;
        QCOMPARE(meter.median_latency_ms(), -1.0);
        QCOMPARE(meter.text(0), QStringLiteral("-- fps"));
        qint64 t = 0;
        // 40 slow pictures, then 30 quick ones: only the quick ones count.
        for (int i = 0; i < 70; ++i) {
            t += 33 * ms;
            meter.add(t, t - (i < 40 ? 200 : 10) * ms);
        }
        QCOMPARE(meter.median_latency_ms(), 10.0);
        // Even count: the middle two averaged.
        frame_rate_meter pair;
        pair.add(100 * ms, 96 * ms);
        pair.add(200 * ms, 190 * ms);
        QCOMPARE(pair.median_latency_ms(), 7.0);
        QCOMPARE(pair.text(200 * ms), QStringLiteral("2.0 fps  7 ms"));
        pair.clear();
        QCOMPARE(pair.text(200 * ms), QStringLiteral("-- fps"));
    }
};

QTEST_GUILESS_MAIN(test_frame_rate_meter)
#include "test_frame_rate_meter.moc"
