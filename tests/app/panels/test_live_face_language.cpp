#include "adjustable_view.h"
#include "app_settings.h"
#include "attr_window.h"
#include "auto_connections.h"
#include "gimbal_control.h"
#include "station_state.h"
#include "layout_rules.h"
#include "realtime_view.h"
#include "tab_pellam.h"
#include "tervane.h"
#include "ui_tervane.h"
#include "view.h"

#include <varnak/device_codes.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// The real main window, offscreen, brought to its live face as a connection does: the camera panel of
// each live view follows the language the operator picks, and the tuning view opened at connect is
// legible in its tile. The window builds its views in Chinese and applies the saved language after.
namespace {

QString artefact(const QString &name)
{
    const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name;
}

void fresh_settings(const QString &language, bool tuning)
{
    QFile::remove(config_ini_path());
    QFile::remove(ip_ini_path());
    write_default_settings();
    write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), language);
    write_setting(config_ini_path(), QStringLiteral("/ADJUSTABLE"),
                  tuning ? QStringLiteral("true") : QStringLiteral("false"));
}

void go_live(tervane &w, int type)
{
    w.controller->state()->set_camera_type(type);
    w.controller->state()->set_video_connected(true);
    w.connections->auto_connect_on = 1;
    Q_EMIT w.controller->send_connect();
}

void go_offline(tervane &w)
{
    w.controller->state()->set_video_connected(false);
    Q_EMIT w.controller->send_connect();
}

// The label and the items of the fifth (schedule) row of a live view's camera panel.
QStringList fifth_row(tervane &w, int view_index)
{
    auto *live = static_cast<realtime_view *>(w.view_area->sub_views[view_index]);
    auto *grid = static_cast<QGridLayout *>(live->pellam_panel->attr_page->layout());
    QStringList texts{static_cast<QLabel *>(grid->itemAtPosition(4, 0)->widget())->text()};
    auto *box = static_cast<QComboBox *>(grid->itemAtPosition(4, 1)->widget());
    for (int i = 0; i < box->count(); ++i)
        texts << box->itemText(i);
    return texts;
}

const QStringList english_row{"laser", "manual color", "manual black", "auto"};
const QStringList chinese_row{"激光", "手动彩色", "手动黑白", "自动"};

} // namespace

class test_live_face_language : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The translation and the pictures are found from the working directory, as for the program.
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        QVERIFY(QFile::exists(QStringLiteral("tervane_zh.qm")));
    }

    void cleanup()
    {
        qApp->setStyleSheet(QString());
    }

    void fifth_row_follows_language_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::newRow("english saved") << "english";
        QTest::newRow("chinese saved, english from the menu") << "chinese";
    }

    void fifth_row_follows_language()
    {
        QFETCH(QString, saved);
        fresh_settings(saved, false);
        tervane w;
        if (saved == QLatin1String("chinese")) {
            QCOMPARE(fifth_row(w, 0), chinese_row);
            w.ui->select_english->setChecked(true);
        }
        QCOMPARE(w.ui->tabWidget->tabText(0), QStringLiteral("tavrin"));
        QCOMPARE(fifth_row(w, 0), english_row);
        QCOMPARE(fifth_row(w, 1), english_row);

        w.ui->select_chinese->setChecked(true);
        QCOMPARE(fifth_row(w, 0), chinese_row);
        QCOMPARE(fifth_row(w, 1), chinese_row);
        w.ui->select_english->setChecked(true);
        QCOMPARE(fifth_row(w, 0), english_row);
    }

    // At connect, with the tuning view enabled, the first camera view is large and the tuning view
    // the tile beside it. The operator sees every text of the tile whole, and the camera panel over
    // the picture in the chosen language.
    void tuning_tile_at_connect_data()
    {
        QTest::addColumn<QString>("language");
        QTest::newRow("english") << "english";
        QTest::newRow("chinese") << "chinese";
    }

    void tuning_tile_at_connect()
    {
        QFETCH(QString, language);
        fresh_settings(language, true);
        tervane w;
        w.resize(1280, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        go_live(w, camera_type_single);
        QTRY_VERIFY(w.view_area->isVisible());

        auto *tuning = static_cast<adjustable_view *>(w.view_area->sub_views[3]);
        QVERIFY(tuning->is_open);
        QVector<layout_view> views(4);
        for (int i = 0; i < 4; ++i)
            views[i] = {w.view_area->sub_views[i]->is_open, i};
        const layout_result connect = compute_layout(views, 0, false, w.ui->centralWidget->width(),
                                                     w.ui->centralWidget->height(), layout_state());
        QRect tile;
        for (const layout_step &step : connect.steps)
            if (step.index == 3 && step.kind == layout_step::place)
                tile = step.geometry;
        QCOMPARE(tile, QRect(1024, 0, 256, 144));
        QTRY_COMPARE(tuning->geometry(), tile);
        QVERIFY(tuning->compact());

        int texts = 0;
        for (QLabel *label : tuning->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(tuning))
                continue;
            ++texts;
            const QFontMetrics metrics = label->fontMetrics();
            QVERIFY2(metrics.horizontalAdvance(label->text()) <= label->width() && metrics.height() <= label->height(),
                     qPrintable(label->text()));
            QVERIFY2(tuning->rect().contains(label->geometry()), qPrintable(label->text()));
        }
        QCOMPARE(texts, 2 + 3 * 7 + 2);
        QVERIFY(!tuning->findChild<QLineEdit *>()->isVisibleTo(tuning));

        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        live->pellam_panel->show();
        QCoreApplication::processEvents();
        const bool english = language == QLatin1String("english");
        QCOMPARE(fifth_row(w, 0), english ? english_row : chinese_row);
        QVERIFY(w.grab().toImage().save(
            artefact(QStringLiteral("live_face_tuning_tile_%1.png").arg(english ? "en" : "zh"))));

        // The rescale button gives the tuning view the large place, where it is edited.
        QTest::mousePress(tuning->rescale_button, Qt::LeftButton);
        QTRY_COMPARE(tuning->geometry(), QRect(0, 0, 1024, 720));
        QVERIFY(!tuning->compact());
        QVERIFY(tuning->gain_fields[0][0]->isVisibleTo(tuning));
        live->pellam_panel->hide();
        go_offline(w);
    }
};

QTEST_MAIN(test_live_face_language)
#include "test_live_face_language.moc"
