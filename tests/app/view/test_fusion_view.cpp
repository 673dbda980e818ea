// The fused view's alignment as the program runs it, fed pictures the way its decode threads hand
// them over: the search runs in the worker, a found homography is used, a failed search says so and
// keeps the previous fit, a second request while one runs is refused, a zoom voids both the
// homography and an answer still under way, and a single camera gets no picture mode.
#include "decode_thread.h"
#include "fusion_view.h"
#include "gimbal_control.h"
#include "station_state.h"
#include "gimbal_state.h"
#include "realtime_view.h"
#include "scene_renderer.h"
#include "view.h"

#include <varnak/device_codes.h>

#include <QComboBox>
#include <QPushButton>
#include <QtTest>

class test_fusion_view : public QObject
{
    Q_OBJECT

    std::unique_ptr<gimbal_control> controller;
    std::unique_ptr<view> area;
    fusion_view *fusion = nullptr;
    QImage scene_visible, scene_infrared, flat_visible, flat_infrared;

    // The two streams deliver one picture each, as their decode threads do.
    void deliver(const QImage &visible, const QImage &infrared)
    {
        Q_EMIT area->first_decode->send_img(visible);
        Q_EMIT area->second_decode->send_img(infrared);
    }

    QPointF boresight_in_visible() const
    {
        return fusion->infrared_to_visible(QPointF(334, 246), QSize(640, 512), QSize(1280, 720));
    }

private Q_SLOTS:
    void initTestCase()
    {
        controller = std::make_unique<gimbal_control>();
        controller->state()->set_camera_type(camera_type_dual_j7t4d);
        area = std::make_unique<view>(nullptr, controller.get());
        area->resize(1000, 700);
        area->show();
        fusion = area->sub_views[0]->findChild<fusion_view *>(QStringLiteral("fusion_view"));
        QVERIFY(fusion);

        gimbal_state state;
        const scene_renderer visible(1280, 720, &state);
        scene_optics optics;
        optics.horizontal_fov_deg = 55.0;
        optics.offset = QPointF(14, -10);
        optics.scene_width = 1280;
        optics.scene_height = 720;
        optics.second_channel = true;
        const scene_renderer infrared(640, 512, &state, scene_renderer::palette::thermal, optics);
        scene_visible = visible.render(60, 30);
        scene_infrared = infrared.render(60, 30);
        flat_visible = QImage(1280, 720, QImage::Format_RGB32);
        flat_visible.fill(qRgb(80, 110, 60));
        flat_infrared = QImage(640, 512, QImage::Format_RGB32);
        flat_infrared.fill(qRgb(60, 60, 60));
    }

    void cleanupTestCase()
    {
        area.reset();
        controller.reset();
    }

    void found_then_failed_keeps_the_found_fit()
    {
        QVERIFY(!fusion->align()); // nothing delivered yet
        QVERIFY(fusion->status_text().contains(QStringLiteral("nothing to align yet")));

        deliver(scene_visible, scene_infrared);
        QSignalSpy finished(fusion, &fusion_view::search_finished);
        QVERIFY(fusion->align());
        QVERIFY(fusion->searching());
        QVERIFY(!fusion->align()); // one search at a time
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.takeFirst().first().toBool(), true);
        QVERIFY(fusion->aligned());
        QVERIFY(fusion->last_search_thread && fusion->last_search_thread != QThread::currentThread());
        // The simulator's boresight: infrared (334, 246) shows visible (640, 360) + (14, -10) / scale
        // turned back, i.e. the visible picture's centre.
        const QPointF found = boresight_in_visible();
        QVERIFY2((found - QPointF(640, 360)).manhattanLength() < 6.0,
                 qPrintable(QStringLiteral("%1,%2").arg(found.x()).arg(found.y())));

        deliver(flat_visible, flat_infrared);
        QVERIFY(fusion->align());
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.takeFirst().first().toBool(), false);
        QVERIFY(fusion->aligned());
        QCOMPARE(boresight_in_visible(), found);
        QVERIFY2(fusion->status_text().contains(QStringLiteral("alignment failed")), qPrintable(fusion->status_text()));
        QCOMPARE(fusion->searches_failed, quint64(1));
    }

    // A single camera's view has no picture mode: no menu rows, and the key does nothing.
    void single_camera_has_no_picture_mode()
    {
        auto *first = static_cast<realtime_view *>(area->sub_views[0]);
        QTRY_VERIFY(fusion->mode_box->isVisibleTo(fusion->mode_box->parentWidget()));
        controller->state()->set_camera_type(camera_type_single);
        QTRY_VERIFY(!fusion->mode_box->isVisibleTo(fusion->mode_box->parentWidget()));
        QVERIFY(!fusion->align_button->isVisibleTo(fusion->align_button->parentWidget()));
        const picture_mode before = fusion->chosen();
        QTest::keyClick(first, Qt::Key_F);
        QCOMPARE(fusion->chosen(), before);
        QVERIFY(fusion->status_text().isEmpty());
        controller->state()->set_camera_type(camera_type_dual_j7t4d);
        QTRY_VERIFY(fusion->mode_box->isVisibleTo(fusion->mode_box->parentWidget()));
    }

    void zoom_voids_the_fit_and_an_answer_under_way()
    {
        auto *first = static_cast<realtime_view *>(area->sub_views[0]);
        QVERIFY(fusion->aligned());
        QTest::mouseClick(first->zoom_in_button, Qt::LeftButton);
        QVERIFY(!fusion->aligned());
        QVERIFY(fusion->status_text().contains(QStringLiteral("zoom changed")));

        // Asked, then zoomed before the answer: the answer belongs to the old zoom and is dropped.
        deliver(scene_visible, scene_infrared);
        QSignalSpy finished(fusion, &fusion_view::search_finished);
        QVERIFY(fusion->align());
        QTest::keyClick(first, Qt::Key_J);
        QTRY_VERIFY_WITH_TIMEOUT(!fusion->searching(), 30000);
        QTest::qWait(100);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!fusion->aligned());
    }
};

QTEST_MAIN(test_fusion_view)
#include "test_fusion_view.moc"
