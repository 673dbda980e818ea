#include <oskel/rectification.h>

#include "mat_conversion.h"
#include "vision_test_support.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

#include <vector>

namespace {

const QSize picture_size(320, 240);

// Where the base picture's corners land in the target picture: a mild perspective such as the
// second sensor of a dual camera sees.
const std::vector<cv::Point2f> base_corners { { 0, 0 }, { 319, 0 }, { 319, 239 }, { 0, 239 } };
const std::vector<cv::Point2f> target_corners { { 14, 9 }, { 300, -4 }, { 312, 236 }, { -6, 228 } };

QImage warped_target(const QImage& base)
{
    const cv::Mat base_to_target = cv::getPerspectiveTransform(base_corners, target_corners);
    cv::Mat out;
    cv::warpPerspective(qimage_to_mat(base), out, base_to_target, cv::Size(picture_size.width(), picture_size.height()));
    return mat_to_qimage(out);
}

QImage featureless()
{
    QImage picture(picture_size, QImage::Format_RGB32);
    picture.fill(qRgb(128, 128, 128));
    return picture;
}

} // namespace

class test_rectification : public QObject
{
    Q_OBJECT

    QImage base;
    QImage target;

private Q_SLOTS:
    void initTestCase()
    {
        base = textured_picture(picture_size.width(), picture_size.height(), 11);
        target = warped_target(base);
        QVERIFY(!target.isNull());
    }

    // The homography found maps target coordinates back onto the base picture, so the target's view
    // of each base corner comes back to that corner (within a few pixels: it rests on the ten best
    // matches only, all well inside the picture). The warped base lines up with the target.
    void recovers_a_known_perspective()
    {
        rectification r;
        const QImage out = r.rectify_image(base, target);
        QVERIFY(r.has_homography());
        QCOMPARE(out.format(), QImage::Format_ARGB32);
        QCOMPARE(out.size(), picture_size);

        QTransform found;
        QVERIFY(r.last_homography(&found));
        for (size_t i = 0; i < base_corners.size(); ++i) {
            const QPointF mapped = found.map(QPointF(target_corners[i].x, target_corners[i].y));
            const QPointF expected(base_corners[i].x, base_corners[i].y);
            QVERIFY2(QLineF(mapped, expected).length() < 5.0,
                     qPrintable(QStringLiteral("corner %1 maps to (%2, %3)").arg(i).arg(mapped.x()).arg(mapped.y())));
        }

        // Away from the black margins the warped base and the target agree; warping the other way
        // round (by the inverse) leaves them an average of some 190 levels apart.
        const QImage target_argb = target.convertToFormat(QImage::Format_ARGB32);
        qint64 difference = 0, samples = 0;
        for (int y = 40; y < 200; ++y)
            for (int x = 40; x < 280; ++x, ++samples) {
                const QRgb a = out.pixel(x, y), b = target_argb.pixel(x, y);
                difference += qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
            }
        QVERIFY2(difference / samples < 20, qPrintable(QString::number(difference / samples)));
    }

    // After a search the next 30 calls reuse its result: searches happen on calls 1, 32 and 63.
    void searches_once_every_31_calls()
    {
        rectification r;
        log_capture log;
        QList<int> searched_on;
        for (int call = 1; call <= 63; ++call) {
            const int before = log.count(QStringLiteral("提取特征点"));
            QVERIFY(!r.rectify_image(base, target).isNull());
            if (log.count(QStringLiteral("提取特征点")) > before)
                searched_on.append(call);
            QCOMPARE(r.reuse_count, (call - 1) % 31);
        }
        QCOMPARE(searched_on, QList<int>({ 1, 32, 63 }));
    }

    void featureless_target_before_any_success()
    {
        rectification r;
        log_capture log;
        QVERIFY(r.rectify_image(base, featureless()).isNull());
        QVERIFY(log.taken().contains(QStringLiteral("homo is empty")));
        QVERIFY(!r.has_homography());
        QVERIFY(!r.last_homography(nullptr));
        QCOMPARE(r.reuse_count, 0);
        // Still nothing found: the search is retried on the next call.
        QVERIFY(r.rectify_image(base, featureless()).isNull());
        QCOMPARE(log.count(QStringLiteral("提取特征点")), 2);
    }

    // A failed search later on keeps warping with the last good homography and retries every call.
    void featureless_target_after_a_success()
    {
        rectification r;
        QVERIFY(!r.rectify_image(base, target).isNull());
        QTransform good;
        QVERIFY(r.last_homography(&good));
        for (int call = 2; call <= 31; ++call)
            QVERIFY(!r.rectify_image(base, featureless()).isNull());

        log_capture log;
        for (int call = 32; call <= 33; ++call) {
            const QImage out = r.rectify_image(base, featureless());
            QVERIFY(!out.isNull());
            QCOMPARE(out.size(), picture_size);
            QVERIFY(!r.has_homography());
            QCOMPARE(r.reuse_count, 0);
        }
        QCOMPARE(log.count(QStringLiteral("提取特征点")), 2);
        QTransform kept;
        QVERIFY(r.last_homography(&kept));
        QCOMPARE(kept, good);
    }

    void pictures_outside_the_domain_give_null_pictures_data()
    {
        QTest::addColumn<QImage>("a");
        QTest::addColumn<QImage>("b");
        QTest::newRow("null base") << QImage() << QImage(picture_size, QImage::Format_RGB32);
        QTest::newRow("null target") << QImage(picture_size, QImage::Format_RGB32) << QImage();
        QTest::newRow("unsupported formats") << QImage(picture_size, QImage::Format_Grayscale8)
                                             << QImage(picture_size, QImage::Format_RGB16);
    }

    void pictures_outside_the_domain_give_null_pictures()
    {
        QFETCH(QImage, a);
        QFETCH(QImage, b);
        rectification r;
        QVERIFY(r.rectify_image(a, b).isNull());
        QVERIFY(!r.has_homography());
    }

    // An 8-bit base cannot be searched but is warped with a homography found on colour pictures.
    void grey_base_warped_with_earlier_homography()
    {
        rectification r;
        QVERIFY(!r.rectify_image(base, target).isNull());
        const QImage grey = base.convertToFormat(QImage::Format_Indexed8, QVector<QRgb>());
        const QImage out = r.rectify_image(grey, target);
        QCOMPARE(out.format(), QImage::Format_Indexed8);
        QCOMPARE(out.size(), picture_size);
    }
};

QTEST_APPLESS_MAIN(test_rectification)
#include "test_rectification.moc"
