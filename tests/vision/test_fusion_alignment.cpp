// Registration of a dual camera's two pictures once, on the simulator's scene: the homography found
// puts the infrared picture where the simulator's optics put it; pictures without features fail
// with a reason and no homography.
#include <oskel/fusion_alignment.h>
#include <oskel/fusion_blender.h>

#include "gimbal_state.h"
#include "scene_renderer.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

class test_fusion_alignment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recovers_the_simulated_optics_data()
    {
        QTest::addColumn<QSize>("visible_size");
        QTest::addColumn<double>("fov");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<double>("pan");
        QTest::newRow("720p, default optics") << QSize(1280, 720) << 55.0 << QPointF(14, -10) << 0.0;
        QTest::newRow("1080p, wider, other offset") << QSize(1920, 1080) << 62.0 << QPointF(-25, 18) << 4.0;
        QTest::newRow("720p, narrow") << QSize(1280, 720) << 45.0 << QPointF(30, 12) << -7.0;
    }
    void recovers_the_simulated_optics()
    {
        QFETCH(QSize, visible_size);
        QFETCH(double, fov);
        QFETCH(QPointF, offset);
        QFETCH(double, pan);
        gimbal_state state;
        state.update([&](gimbal_snapshot &s) { s.pan_deg = pan; s.tilt_deg = -3.0; });
        const scene_renderer visible(visible_size.width(), visible_size.height(), &state);
        scene_optics optics;
        optics.horizontal_fov_deg = fov;
        optics.offset = offset;
        optics.scene_width = visible_size.width();
        optics.scene_height = visible_size.height();
        optics.second_channel = true;
        const scene_renderer infrared(640, 512, &state, scene_renderer::palette::thermal, optics);

        const fusion_alignment::outcome found = fusion_alignment::align(visible.render(90, 30), infrared.render(90, 30));
        QVERIFY2(found.found, qPrintable(found.failure));
        QVERIFY(found.failure.isEmpty());
        QCOMPARE(found.visible_size, visible_size);
        QCOMPARE(found.infrared_size, QSize(640, 512));

        // The simulator's optics, inverted: infrared pixel q shows visible pixel
        // c_v + (q - c_ir - offset) / scale (pixel centres).
        const double scale = infrared.scale_to_scene();
        const QPointF c_v(visible_size.width() / 2.0, visible_size.height() / 2.0);
        const QPointF c_ir(320, 256);
        auto truth = [&](QPointF q) { return c_v + (q + QPointF(0.5, 0.5) - c_ir - offset) / scale - QPointF(0.5, 0.5); };
        fusion_blender blender;
        QVERIFY(blender.use_homography(found.infrared_to_visible, found.visible_size, found.infrared_size));
        double worst = 0.0;
        // The boresight (the known offset) and points around it over the part both sensors see.
        for (const QPointF q : {c_ir + offset, QPointF(160, 170), QPointF(480, 170), QPointF(160, 360),
                                QPointF(480, 360)}) {
            // In infrared pixels, the unit of the simulator's offset.
            const QPointF error = (found.infrared_to_visible.map(q) - truth(q)) * scale;
            worst = qMax(worst, std::hypot(error.x(), error.y()));
            // The blender, given the homography for these sizes, maps the same way.
            const QPointF through = blender.infrared_to_visible(q, found.infrared_size, found.visible_size);
            QVERIFY(std::hypot(through.x() - found.infrared_to_visible.map(q).x(),
                               through.y() - found.infrared_to_visible.map(q).y()) < 1e-6);
        }
        qInfo("worst error %.2f infrared pixels", worst);
        QVERIFY2(worst <= 3.0, qPrintable(QString::number(worst)));
    }

    void featureless_pictures_fail_with_a_reason_data()
    {
        QTest::addColumn<QImage>("visible");
        QTest::addColumn<QImage>("infrared");
        QImage flat(640, 360, QImage::Format_RGB32);
        flat.fill(qRgb(90, 120, 60));
        QImage flat_ir(640, 512, QImage::Format_RGB32);
        flat_ir.fill(qRgb(70, 70, 70));
        const scene_renderer scene(640, 512, nullptr, scene_renderer::palette::thermal);
        QTest::newRow("both flat") << flat << flat_ir;
        QTest::newRow("visible flat") << flat << scene.render(3, 30);
        QTest::newRow("no visible picture") << QImage() << scene.render(3, 30);
        // Both full of features, but of different things: nothing may be claimed to fit.
        QImage blocks(1280, 720, QImage::Format_RGB32);
        blocks.fill(qRgb(40, 90, 50));
        {
            QPainter painter(&blocks);
            QRandomGenerator random(5);
            for (int i = 0; i < 400; ++i)
                painter.fillRect(int(random.bounded(1260)), int(random.bounded(700)), 6 + int(random.bounded(40)),
                                 6 + int(random.bounded(40)), QColor::fromRgb(random.generate() | 0xff000000u));
        }
        const scene_renderer infrared_scene(640, 512, nullptr, scene_renderer::palette::thermal);
        QTest::newRow("different things") << blocks << infrared_scene.render(3, 30);
    }
    void featureless_pictures_fail_with_a_reason()
    {
        QFETCH(QImage, visible);
        QFETCH(QImage, infrared);
        const fusion_alignment::outcome found = fusion_alignment::align(visible, infrared);
        QVERIFY(!found.found);
        QVERIFY(!found.failure.isEmpty());
        QVERIFY(found.infrared_to_visible.isIdentity());
    }
};

QTEST_GUILESS_MAIN(test_fusion_alignment)
#include "test_fusion_alignment.moc"
