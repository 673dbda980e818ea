// The live view's nearest-sample reduction of decoded pictures: the byte-shuffle way and the plain
// one must pick the same samples for every size, including the row ends that the shuffles leave to
// the plain way and reductions beyond 2:1 that they cannot do; and each sample is the one nearest to
// the output sample's centre.
#include "camera/nearest_downscaler.h"

#include <QtTest>

#include <array>
#include <random>
#include <vector>

namespace {

struct picture
{
    int w, h;
    std::vector<uint8_t> planes[3];
    int stride[3];
    picture(int w_, int h_, int padding)
        : w(w_)
        , h(h_)
    {
        const int cw = (w + 1) / 2, ch = (h + 1) / 2;
        stride[0] = w + padding;
        stride[1] = stride[2] = cw + padding;
        planes[0].resize(std::size_t(stride[0]) * h);
        planes[1].resize(std::size_t(stride[1]) * ch);
        planes[2].resize(std::size_t(stride[2]) * ch);
    }
    std::array<uint8_t *, 3> data()
    {
        return {planes[0].data(), planes[1].data(), planes[2].data()};
    }
};

} // namespace

class test_nearest_downscaler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void same_samples_both_ways_data()
    {
        QTest::addColumn<QSize>("from");
        QTest::addColumn<QSize>("to");
        QTest::newRow("1080p to 720p") << QSize(1920, 1080) << QSize(1280, 720);
        QTest::newRow("kept size") << QSize(640, 360) << QSize(640, 360);
        QTest::newRow("2:1") << QSize(1280, 720) << QSize(640, 360);
        QTest::newRow("beyond 2:1") << QSize(1920, 1080) << QSize(700, 400);
        QTest::newRow("odd sizes") << QSize(1001, 573) << QSize(997, 301);
        QTest::newRow("narrower than a group") << QSize(37, 21) << QSize(7, 5);
        QTest::newRow("one pixel") << QSize(16, 16) << QSize(1, 1);
    }
    void same_samples_both_ways()
    {
        QFETCH(QSize, from);
        QFETCH(QSize, to);
        picture source(from.width(), from.height(), 0); // no padding: a load past a row end would show
        std::mt19937 random(7);
        for (auto &plane : source.planes)
            for (auto &byte : plane)
                byte = uint8_t(random());
        picture shuffled(to.width(), to.height(), 5), plain(to.width(), to.height(), 5);
        nearest_downscaler scaler;
        scaler.prepare(from.width(), from.height(), to.width(), to.height());
        const auto in = source.data();
        const uint8_t *const src[3] = {in[0], in[1], in[2]};
        scaler.scale(src, source.stride, shuffled.data().data(), shuffled.stride);
        scaler.use_shuffles(false);
        scaler.scale(src, source.stride, plain.data().data(), plain.stride);
        for (int k = 0; k < 3; ++k)
            QVERIFY2(shuffled.planes[k] == plain.planes[k], qPrintable(QStringLiteral("plane %1").arg(k)));

        // Luma: the sample nearest to each output centre.
        for (int y = 0; y < to.height(); ++y)
            for (int x = 0; x < to.width(); ++x) {
                const int sx = (2 * x + 1) * from.width() / (2 * to.width());
                const int sy = (2 * y + 1) * from.height() / (2 * to.height());
                if (plain.planes[0][std::size_t(y) * plain.stride[0] + x]
                    != source.planes[0][std::size_t(sy) * source.stride[0] + sx])
                    QFAIL(qPrintable(QStringLiteral("luma at %1,%2").arg(x).arg(y)));
            }
    }
};

QTEST_APPLESS_MAIN(test_nearest_downscaler)
#include "test_nearest_downscaler.moc"
