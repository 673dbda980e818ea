/*
 * Exercises the main window (tervane) and its view area through their public members, building a
 * real window for each case after wiping and rewriting the two ini files. Helpers drive the
 * controller's state and its send_connect signal to move the window between the setup face (tabs
 * and menu bar) and the live face (view area with decode threads and sub-views), then check
 * captions, geometry, signals and painted pixels. Data-driven cases pair a *_data function with a
 * case of the same name. Cases that go live go offline before the window is destroyed so both
 * decode threads are stopped first.
 */
#include "app_settings.h"
#include "auto_connections.h"
#include "basic_tab.h"
#include "basic_view.h"
#include "could_connect_widget.h"
#include "custom_tab.h"
#include "decode_thread.h"
#include "gimbal_control.h"
#include "log_file.h"
#include "station_state.h"
#include "menu_layout.h"
#include "realtime_view.h"
#include "tavrin_widget.h"
#include "tervane.h"
#include "ui_tervane.h"
#include "view.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QtTest>

// The main window and its view area, built for real (offscreen) with the stand-in sub-windows and
// pages. Each case starts from its own settings.
class test_main_window : public QObject
{
    Q_OBJECT

    static void fresh_settings(const QString &language)
    {
        // Both ini files are removed before the defaults are written, so no value written by an
        // earlier case leaks into this one.
        QFile::remove(config_ini_path());
        QFile::remove(ip_ini_path());
        write_default_settings();
        // Only a null string skips the write, so the window's own default is used; the "default"
        // row of saved_language relies on this.
        if (!language.isNull())
            write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), language);
    }

    static QStringList tab_titles(tervane &w)
    {
        // The titles are collected in index order, so a comparison with a list also checks the
        // order of the tabs.
        QStringList titles;
        for (int i = 0; i < w.ui->tabWidget->count(); ++i)
            titles << w.ui->tabWidget->tabText(i);
        return titles;
    }

    // Brings the window to its live face the way a connection does: video up, the connection loop
    // running, and the controller's connect signal.
    static void go_live(tervane &w, int type)
    {
        // The camera type and video flag are set before the signal is emitted, so whatever handles
        // send_connect already sees them.
        w.controller->state()->set_camera_type(type);
        w.controller->state()->set_video_connected(true);
        // A value of 1 stands for a running connection loop; the return button sets it back to 0,
        // and while it is 0 a repaint does not go live again.
        w.connections->auto_connect_on = 1;
        Q_EMIT w.controller->send_connect();
    }

    // Only the video flag is cleared; the camera type and auto_connect_on keep their values, and
    // the same signal then stops both decode threads.
    static void go_offline(tervane &w)
    {
        w.controller->state()->set_video_connected(false);
        Q_EMIT w.controller->send_connect();
    }

    static QString artefact(const QString &name)
    {
        // TERVANE_BINARY_DIR is a string macro joined to the literal at compile time; mkpath also
        // succeeds when the folder already exists.
        const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(dir);
        return dir + QLatin1Char('/') + name;
    }

public Q_SLOTS:
    // Stands in for the desktop's viewer of local files.
    void catch_url(const QUrl &url) { opened << url; }

private:
    // Filled by catch_url in arrival order; it is cleared before each use, so index 0 is always
    // the first open.
    QList<QUrl> opened;

private Q_SLOTS:
    // Runs once, before the first case; if the folder is missing, the whole run fails here.
    void initTestCase()
    {
        // The translation and the pictures are found from the working directory, as for the program.
        QVERIFY(QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app")));
        // A missing translation file fails at this point instead of showing up later as wrong
        // captions in the language cases.
        QVERIFY(QFile::exists(QStringLiteral("tervane_zh.qm")));
    }

    void cleanup()
    {
        // Runs after every case: the window sets a style sheet on the application (form_as_built
        // checks that it is not empty), and that sheet outlives the window.
        qApp->setStyleSheet(QString());
    }

    void form_as_built()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        QCOMPARE(w.objectName(), QStringLiteral("tervaneClass"));
        QCOMPARE(w.windowTitle(), QStringLiteral("RUV"));
        QCOMPARE(w.windowModality(), Qt::ApplicationModal);
        QCOMPARE(w.ui->tabWidget->tabPosition(), QTabWidget::West);
        QCOMPARE(w.ui->menuBar->isNativeMenuBar(), false);
        QVERIFY(!w.windowIcon().isNull());
        QVERIFY(!qApp->styleSheet().isEmpty());

        // Menu bar, left to right: the language menu, then the four plain actions.
        const QList<QAction *> bar = w.ui->menuBar->actions();
        // Exactly five top-level entries, so no extra menu may appear.
        QCOMPARE(bar.size(), 5);
        QCOMPARE(bar[0]->menu(), w.ui->menu_language);
        QCOMPARE(bar[1], w.version_action);
        QCOMPARE(bar[2], w.joystick_action);
        QCOMPARE(bar[3], w.guide_action);
        QCOMPARE(bar[4], w.disconnect_action);
        QCOMPARE(w.disconnect_action->text(), QStringLiteral("disconnect"));
        QCOMPARE(w.ui->menu_language->actions(), QList<QAction *>({w.ui->select_english, w.ui->select_chinese}));

        // Two thirds of the desktop, centred.
        const QRect desk = QGuiApplication::primaryScreen()->virtualGeometry();
        // Integer division: a 1920×1080 desktop gives a 1280×720 window.
        QCOMPARE(w.geometry().size(), QSize(desk.width() * 2 / 3, desk.height() * 2 / 3));

        // Every sub-window starts closed, in id order, with the view area hidden behind the tabs.
        for (int i = 0; i < 4; ++i) {
            // Each sub-view's id equals its slot, 0 to 3.
            QCOMPARE(w.view_area->sub_views[i]->view_id, i);
            QVERIFY(!w.view_area->sub_views[i]->is_open);
        }
        // The layout controller works on this same view area, so layout passes move these
        // sub-views.
        QCOMPARE(w.layout_controller->get_view(), w.view_area);
    }

    void start_english_then_switch_to_chinese()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        // "&L" makes L the menu's keyboard mnemonic.
        QCOMPARE(w.ui->menu_language->title(), QStringLiteral("language(&L)"));
        QCOMPARE(w.ui->select_english->text(), QStringLiteral("english"));
        QCOMPARE(tab_titles(w), QStringList({"tavrin", "4G cloud", "IP Config", "Upload Config"}));
        QCOMPARE(w.version_action->text(), QStringLiteral("version"));
        QCOMPARE(w.direct_page->connect_button->text(), QStringLiteral("connect"));
        // Only the entry for the language not in use can be checked, so the menu offers the switch
        // in one direction only.
        QVERIFY(!w.ui->select_english->isCheckable());
        QVERIFY(w.ui->select_chinese->isCheckable());
        QVERIFY(!w.ui->select_chinese->isChecked());
        // The button is looked up by object name once, and the same pointer is checked after the
        // switch, which shows it is retranslated in place rather than rebuilt.
        auto *download_button = w.view_area->sub_views[2]->findChild<QPushButton *>(QStringLiteral("download_button"));
        QVERIFY(download_button);
        QCOMPARE(download_button->text(), QStringLiteral("download"));
        QCOMPARE(w.view_area->sub_views[2]->windowTitle(), QStringLiteral("download interface"));

        // The operator checks "中文".
        w.ui->select_chinese->setChecked(true);
        QCOMPARE(w.ui->menu_language->title(), QStringLiteral("语言(&L)"));
        QCOMPARE(w.ui->select_english->text(), QStringLiteral("英文"));
        QCOMPARE(tab_titles(w), QStringList({"tavrin直连", "4G云端", "IP配置", "上传配置"}));
        QCOMPARE(w.version_action->text(), QStringLiteral("版本"));
        QCOMPARE(w.joystick_action->text(), QStringLiteral("手柄"));
        QCOMPARE(w.direct_page->connect_button->text(), QStringLiteral("连接"));
        QCOMPARE(w.cloud_page->connect_button->text(), QStringLiteral("连接"));
        QCOMPARE(download_button->text(), QStringLiteral("下载"));
        QCOMPARE(w.view_area->sub_views[2]->windowTitle(), QStringLiteral("下载界面"));
        // The choice is written back to config.ini at once.
        QCOMPARE(read_setting(config_ini_path(), QStringLiteral("/LANGUAGE")).toString(), QStringLiteral("chinese"));
        QVERIFY(!w.ui->select_chinese->isCheckable());
        QVERIFY(w.ui->select_english->isCheckable());
        QVERIFY(!w.ui->select_english->isChecked());

        // Clicking the active entry does nothing; checking the other one switches back.
        w.ui->select_chinese->trigger();
        QCOMPARE(w.ui->menu_language->title(), QStringLiteral("语言(&L)"));
        w.ui->select_english->setChecked(true);
        QCOMPARE(tab_titles(w), QStringList({"tavrin", "4G cloud", "IP Config", "Upload Config"}));
        QCOMPARE(w.version_action->text(), QStringLiteral("version"));
        QCOMPARE(read_setting(config_ini_path(), QStringLiteral("/LANGUAGE")).toString(), QStringLiteral("english"));
    }

    void saved_language_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("first_tab");
        QTest::newRow("english") << "english" << "tavrin";
        QTest::newRow("chinese") << "chinese" << "tavrin直连";
        // The match is exact and case-sensitive: a capitalised "English" falls through to Chinese.
        QTest::newRow("anything else is chinese") << "English" << "tavrin直连";
        QTest::newRow("default") << QString() << "tavrin直连";
    }

    void saved_language()
    {
        QFETCH(QString, stored);
        QFETCH(QString, first_tab);
        fresh_settings(stored);
        tervane w;
        QCOMPARE(w.ui->tabWidget->tabText(0), first_tab);
        const bool english = first_tab == QLatin1String("tavrin");
        // The window writes back the language it settled on, so "English" or a missing value is
        // stored as "chinese".
        QCOMPARE(read_setting(config_ini_path(), QStringLiteral("/LANGUAGE")).toString(),
                 english ? QStringLiteral("english") : QStringLiteral("chinese"));
        QCOMPARE(w.ui->select_english->isCheckable(), !english);
        QCOMPARE(w.ui->select_chinese->isCheckable(), english);
    }

    void starting_page_data()
    {
        QTest::addColumn<QVariant>("conn_mode");
        QTest::addColumn<int>("page");
        // Only a CONN_MODE of 2 selects tab 1; any other number, a missing key or a non-numeric
        // string opens tab 0.
        QTest::newRow("cloud") << QVariant(2) << 1;
        QTest::newRow("direct") << QVariant(1) << 0;
        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("cloud")) << 0;
    }

    void starting_page()
    {
        QFETCH(QVariant, conn_mode);
        QFETCH(int, page);
        fresh_settings(QStringLiteral("english"));
        // An invalid QVariant marks the "absent" row, whose key is left unwritten.
        if (conn_mode.isValid())
            write_setting(config_ini_path(), QStringLiteral("/CONN_MODE"), conn_mode);
        tervane w;
        QCOMPARE(w.ui->tabWidget->currentIndex(), page);
    }

    void version_box()
    {
        fresh_settings(QStringLiteral("chinese"));
        tervane w;
        QString title, text, informative;
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton default_button = QMessageBox::NoButton;
        bool seen = false;
        // The box is modal, so trigger() below does not return while it is open; this zero-delay
        // timer fires inside the box's event loop, records it, and presses Yes so trigger() can
        // return.
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            // If the active modal widget is not a message box, seen stays false and the check
            // after trigger() fails.
            if (!box)
                return;
            seen = true;
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            buttons = box->standardButtons();
            // defaultButton() returns the push button; standardButton() maps it back to the enum
            // value for comparison.
            default_button = box->standardButton(box->defaultButton());
            box->button(QMessageBox::Yes)->click();
        });
        w.version_action->trigger();
        QVERIFY(seen);
        QCOMPARE(title, QStringLiteral("version")); // not translated, also in Chinese
        QCOMPARE(text, QStringLiteral("2.0.21"));
        // Where the log files are (the tests' HOME has no XDG_STATE_HOME of its own).
        QVERIFY2(informative.endsWith(QDir::toNativeSeparators(log_file::default_folder())), qPrintable(informative));
        QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Yes));
        QCOMPARE(default_button, QMessageBox::Yes);
    }

    // The menu bar's guide entry opens the guide of the window's language; a program run from the build
    // tree has no installed copy and opens the source tree's.
    void operator_guide_from_the_menu()
    {
        fresh_settings(QStringLiteral("chinese"));
        tervane w;
        opened.clear();
        // QDesktopServices::openUrl passes file: URLs to the slot named here instead of the
        // desktop, so catch_url must stay a slot. The handler is unset afterwards so later cases
        // do not reach this object.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "catch_url");
        QCOMPARE(w.guide_action->text(), QStringLiteral("操作手册"));
        w.guide_action->trigger();
        // Switching language changes both the caption and which guide file the entry opens.
        w.ui->select_english->setChecked(true);
        QCOMPARE(w.guide_action->text(), QStringLiteral("operator's guide"));
        w.guide_action->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));

        QCOMPARE(opened.size(), 2);
        const QString docs = QStringLiteral(TERVANE_SOURCE_DIR "/docs/");
        for (int i = 0; i < 2; ++i) {
            QVERIFY(opened[i].isLocalFile());
            QVERIFY(QFileInfo::exists(opened[i].toLocalFile()));
        }
        // canonicalFilePath resolves links and ".." so differently spelt paths compare equal; it
        // gives an empty string for missing files, which the existence check above rules out.
        QCOMPARE(QFileInfo(opened[0].toLocalFile()).canonicalFilePath(),
                 QFileInfo(docs + QStringLiteral("operator_zh.md")).canonicalFilePath());
        QCOMPARE(QFileInfo(opened[1].toLocalFile()).canonicalFilePath(),
                 QFileInfo(docs + QStringLiteral("operator.md")).canonicalFilePath());
    }

    // An installed program finds the guide in the doc folder of its prefix before any source tree.
    void operator_guide_installed_copy_first()
    {
        // The temporary prefix and everything in it is removed when the case ends.
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QString bin = prefix.filePath(QStringLiteral("bin"));
        const QString doc = prefix.filePath(QStringLiteral("share/doc/tervane"));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(QDir().mkpath(doc));
        const QString source_guide = QFileInfo(QStringLiteral(TERVANE_SOURCE_DIR "/docs/operator.md")).canonicalFilePath();
        // With the doc folder still empty, the lookup falls back to the source tree's guide; the
        // second argument selects the Chinese file, as the checks below show.
        QCOMPARE(QFileInfo(tervane::operator_guide_file(bin, false)).canonicalFilePath(), source_guide);

        for (const char *name : {"operator.md", "operator_zh.md"}) {
            QFile guide(doc + QLatin1Char('/') + QLatin1String(name));
            // Opening for writing creates an empty file; it is closed when guide goes out of scope
            // at the end of each pass.
            QVERIFY(guide.open(QIODevice::WriteOnly));
        }
        // Compared without canonicalising, so the returned path must be spelt exactly as the doc
        // folder plus the file name.
        QCOMPARE(tervane::operator_guide_file(bin, false), doc + QStringLiteral("/operator.md"));
        QCOMPARE(tervane::operator_guide_file(bin, true), doc + QStringLiteral("/operator_zh.md"));
    }

    void full_screen_twice()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        w.show();
        // Full screen and visibility only take effect on a window that is shown and exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The spy must exist before the first signal, or earlier refreshes would not be counted.
        QSignalSpy views_refresh(w.view_area, &view::update_view);
        Q_EMIT w.controller->full_screen_sig();
        // The view area's flag flips at once, while the window state is applied later by the
        // platform, hence the polling below.
        QVERIFY(w.view_area->full_screen);
        QTRY_VERIFY(w.isFullScreen());
        Q_EMIT w.controller->full_screen_sig();
        QVERIFY(!w.view_area->full_screen);
        QTRY_VERIFY(!w.isFullScreen());
        // At least one refresh per toggle; more are allowed.
        QVERIFY(views_refresh.count() >= 2);
    }

    void live_face_and_back_home()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QSignalSpy table_visible(&w, &tervane::table_visible_signal);

        // Camera type 2 opens views 0 and 1 and runs both decode threads.
        go_live(w, 2);
        // The face changes at the repaint the view area asks for.
        QTRY_VERIFY(!w.ui->tabWidget->isVisible());
        QVERIFY(!w.ui->menuBar->isVisible());
        QVERIFY(w.view_area->isVisible());
        QVERIFY(w.view_area->first_decode->isRunning());
        QVERIFY(w.view_area->second_decode->isRunning());
        QVERIFY(w.view_area->sub_views[0]->is_open);
        QVERIFY(w.view_area->sub_views[1]->is_open);
        // The view area covers the whole window, including the strip where the menu bar was.
        QCOMPARE(w.view_area->geometry(), QRect(0, 0, w.width(), w.height()));

        // The first request after the video came up makes view 0 large, view 1 a tile.
        const int W = w.ui->centralWidget->width();
        const int H = w.ui->centralWidget->height();
        // For example, a 1000×600 central widget puts view 0 at (0,0) at 800×600 and view 1 at
        // (800,0) at 200×120.
        QTRY_COMPARE(w.view_area->sub_views[0]->geometry(), QRect(0, 0, W * 4 / 5, H));
        QCOMPARE(w.view_area->sub_views[1]->geometry(), QRect(W * 4 / 5, 0, W / 5, H / 5));

        // The return button of a sub-window brings the setup face back; the video keeps running.
        w.direct_page->connect_button->setText(QStringLiteral("stop connect"));
        w.cloud_page->connect_button->setText(QStringLiteral("stop connect"));
        // A press alone is enough to return.
        QTest::mousePress(w.view_area->sub_views[1]->return_button, Qt::LeftButton);
        QVERIFY(!w.view_area->isVisible());
        QVERIFY(w.ui->tabWidget->isVisible());
        QVERIFY(w.ui->menuBar->isVisible());
        // Returning stops the connection loop but leaves the video flag set and decoding running.
        QCOMPARE(w.connections->auto_connect_on, 0);
        QCOMPARE(table_visible.count(), 1);
        QCOMPARE(table_visible[0][0].toBool(), true);
        QCOMPARE(w.direct_page->connect_button->text(), QStringLiteral("connect"));
        QCOMPARE(w.cloud_page->connect_button->text(), QStringLiteral("connect"));
        QVERIFY(w.view_area->first_decode->isRunning());
        QVERIFY(w.controller->state()->video_connected());

        // A repaint does not go live again while the loop is stopped.
        Q_EMIT w.view_area->update_tervane();
        QVERIFY(!w.view_area->isVisible());

        // The video goes: decoding stops; the view stays open with its last picture for the next time.
        go_offline(w);
        // Going offline stops the decoders, while view 0 stays open for the next live face.
        QVERIFY(!w.view_area->first_decode->isRunning());
        QVERIFY(!w.view_area->second_decode->isRunning());
        QVERIFY(w.view_area->sub_views[0]->is_open);
    }

    // The video goes while the loop reconnects: the live face stays with the last picture dimmed under
    // a banner (the window never goes empty); the return button leads to the setup pages and the menu.
    void video_lost_keeps_the_live_face()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        // A fixed size keeps the pixel probes below inside the view.
        w.resize(1000, 700);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        go_live(w, 1);
        QTRY_VERIFY(!w.ui->tabWidget->isVisible());
        // Camera type 1 opens only view 0 and starts only the first decoder.
        QVERIFY(!w.view_area->sub_views[1]->is_open); // a single camera uses one view
        QVERIFY(!w.view_area->second_decode->isRunning());
        // Sub-view 0 is used as a realtime_view so a frame can be fed to it and video_lost read.
        auto *live = static_cast<realtime_view *>(w.view_area->sub_views[0]);
        QImage bright(live->size(), QImage::Format_RGB32);
        // A uniform grey of 200 gives the dimming check a known brightness to fall from.
        bright.fill(QColor(200, 200, 200));
        live->recv_img(bright);

        w.controller->state()->set_video_connected(false); // the decode watchdog's doing
        Q_EMIT w.controller->send_connect();
        // Polled, because the decoder is given time to stop.
        QTRY_VERIFY(!w.view_area->first_decode->isRunning());
        QVERIFY(w.view_area->isVisible());
        QVERIFY(live->isVisible());
        QVERIFY(live->video_lost);
        // grab() renders the widget and its children, banner included, into a pixmap.
        const QImage shown = live->grab().toImage();
        shown.save(artefact(QStringLiteral("video_lost_face.png")));
        // Dimmed picture, and a red banner in the middle.
        QVERIFY2(qGray(shown.pixel(20, shown.height() - 20)) < 120, qPrintable(QString::number(qGray(shown.pixel(20, shown.height() - 20)))));
        const QColor middle = shown.pixelColor(shown.width() / 2, shown.height() / 2 - 2);
        // The middle pixel may land on the red banner (red at least 61 above green) or on its
        // white text.
        QVERIFY2(middle.red() > middle.green() + 60 || middle == Qt::white, qPrintable(middle.name()));

        QTest::mousePress(live->return_button, Qt::LeftButton);
        QVERIFY(w.ui->tabWidget->isVisible());
        QVERIFY(w.ui->menuBar->isVisible());
        QVERIFY(!w.view_area->isVisible());
    }

    void rescale_overlay_and_download()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Type 7 opens views 0 and 1, as large view and tile.
        go_live(w, 7);
        QTRY_VERIFY(!w.ui->menuBar->isVisible());
        basic_view *const *subs = w.view_area->sub_views;
        const int W = w.ui->centralWidget->width();
        const int H = w.ui->centralWidget->height();

        // The rescale button toggles: the first press fills the central widget and records full_id
        // 0, and the second restores the large-and-tile layout.
        QTest::mousePress(subs[0]->rescale_button, Qt::LeftButton);
        QCOMPARE(subs[0]->geometry(), QRect(0, 0, W, H));
        QCOMPARE(w.layout_controller->state().full_id, 0);
        QTest::mousePress(subs[0]->rescale_button, Qt::LeftButton);
        QCOMPARE(subs[0]->geometry(), QRect(0, 0, W * 4 / 5, H));

        // The second view's superposition toggle asks for picture-in-picture.
        auto *second = static_cast<realtime_view *>(subs[1]);
        QTest::mousePress(second->superposition_button, Qt::LeftButton);
        QVERIFY(w.view_area->overlay_layout);
        QCOMPARE(subs[0]->geometry(), QRect(0, 0, W, H));
        // With a 1000×600 central widget, the inset is at (0,360) with size 333×240; W/3 is
        // integer division.
        QCOMPARE(subs[1]->geometry(), QRect(0, H * 3 / 5, W / 3, H * 2 / 5));
        // The inset keeps the stays-on-top hint so it paints above the full-size view.
        QVERIFY(subs[1]->windowFlags() & Qt::WindowStaysOnTopHint);
        // Rescaling the inset swaps the roles, and the hint moves with them.
        QTest::mousePress(subs[1]->rescale_button, Qt::LeftButton);
        QCOMPARE(subs[1]->geometry(), QRect(0, 0, W, H));
        QCOMPARE(subs[0]->geometry(), QRect(0, H * 3 / 5, W / 3, H * 2 / 5));
        QVERIFY(subs[0]->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(subs[1]->windowFlags() & Qt::WindowStaysOnTopHint));
        QTest::mousePress(second->superposition_button, Qt::LeftButton);
        QVERIFY(!w.view_area->overlay_layout);

        // The gimbal menu's download selector opens the download view large, then closes it.
        auto *first = static_cast<realtime_view *>(subs[0]);
        // Index 1 opens download view 2 as the large view and records big_id 2.
        first->download_selector()->setCurrentIndex(1);
        QVERIFY(subs[2]->is_open);
        QCOMPARE(subs[2]->geometry(), QRect(0, 0, W * 4 / 5, H));
        QCOMPARE(w.layout_controller->state().big_id, 2);
        first->download_selector()->setCurrentIndex(0);
        QVERIFY(!subs[2]->is_open);
        QVERIFY(!subs[2]->isVisible());
        // After closing, big_id falls to 1, so view 1 becomes large and view 0 a tile; the layout
        // from before the open is not restored.
        QCOMPARE(w.layout_controller->state().big_id, 1);
        QCOMPARE(subs[1]->geometry(), QRect(0, 0, W * 4 / 5, H));
        QCOMPARE(subs[0]->geometry(), QRect(W * 4 / 5, 0, W / 5, H / 5));

        // Opening it again leaves exactly one rescale connection: one press, one layout pass.
        first->download_selector()->setCurrentIndex(1);
        // The spy starts after the reopen, so only the press is counted; a connection left over
        // from the first open would make it 2.
        QSignalSpy passes(w.view_area, &view::view_update_layout);
        QTest::mousePress(subs[2]->rescale_button, Qt::LeftButton);
        QCOMPARE(passes.count(), 1);
        // Stops the decode threads before the window is destroyed.
        go_offline(w);
    }

    void tuning_view_and_camera_clock()
    {
        fresh_settings(QStringLiteral("english"));
        // "/ADJUSTABLE" is what opens tuning view 3 on going live.
        write_setting(config_ini_path(), QStringLiteral("/ADJUSTABLE"), QStringLiteral("true"));
        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        go_live(w, 3);
        QVERIFY(w.view_area->sub_views[3]->is_open);
        // last_clock_request records the camera clock request made while going live.
        QVERIFY(w.controller->last_clock_request.b4700);
        QVERIFY(!w.controller->last_clock_request.text.isEmpty());
        go_offline(w);
        QVERIFY(w.view_area->sub_views[3]->is_open); // the tuning view stays while "/ADJUSTABLE" says so

        fresh_settings(QStringLiteral("english"));
        // A second window after fresh settings without "/ADJUSTABLE"; the first window is still
        // alive.
        tervane plain;
        // This window is never shown; going live and checking sub-views does not require it.
        go_live(plain, 1);
        QVERIFY(!plain.view_area->sub_views[3]->is_open);
        QVERIFY(!plain.controller->last_clock_request.b4700);
        go_offline(plain);
    }

    void camera_clock_formats_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("b4700");
        QTest::addColumn<QString>("text");
        // Qt's "s" after the dot is the seconds again, not a fraction: the camera gets what this
        // pattern has always produced.
        QTest::newRow("B4700") << 3 << true << "20260304T050607.7+0000";
        // The other camera types get a dashed date, a space and the time.
        QTest::newRow("HTTP camera") << 1 << false << "2026-03-04 05:06:07";
        QTest::newRow("dual camera") << 7 << false << "2026-03-04 05:06:07";
        // Type 0 is given 17:06:07 (see below) to show the hour is not wrapped to 12.
        QTest::newRow("afternoon, 24-hour clock") << 0 << false << "2026-03-04 17:06:07";
    }

    void camera_clock_formats()
    {
        QFETCH(int, type);
        QFETCH(bool, b4700);
        QFETCH(QString, text);
        const QTime time = type == 0 ? QTime(17, 6, 7) : QTime(5, 6, 7);
        // camera_clock_request_for is a free function, so formats are checked without building a
        // window.
        const camera_clock_request r = camera_clock_request_for(type, QDateTime(QDate(2026, 3, 4), time));
        QCOMPARE(r.b4700, b4700);
        QCOMPARE(r.text, text);
    }

    void custom_tab_sizes_and_painting()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Every tab is 120×80, whatever the caption length or language.
        QTabBar *bar = w.ui->tabWidget->tabBar();
        for (int i = 0; i < bar->count(); ++i)
            QCOMPARE(bar->tabRect(i).size(), QSize(120, 80));

        // The selected tab is filled with the window colour inside a 2-pixel margin.
        QImage picture(bar->size(), QImage::Format_ARGB32);
        // Magenta marks pixels the bar does not paint, so the colour check cannot pass by
        // accident.
        picture.fill(Qt::magenta);
        bar->render(&picture);
        const QRect selected = bar->tabRect(bar->currentIndex());
        QCOMPARE(QColor(picture.pixel(selected.left() + 4, selected.top() + 4)), QColor(0x12, 0x19, 0x22));
        // Caption pixels differ from the fill somewhere across the middle row.
        bool caption = false;
        // The scan stops at the first pixel that differs from the fill, keeping 3 pixels clear of
        // each edge.
        for (int x = selected.left() + 3; x < selected.right() - 3 && !caption; ++x)
            caption = QColor(picture.pixel(x, selected.center().y())) != QColor(0x12, 0x19, 0x22);
        QVERIFY(caption);
    }

    void basic_tab_is_translucent()
    {
        basic_tab tab;
        tab.resize(60, 40);
        QImage picture(tab.size(), QImage::Format_ARGB32);
        picture.fill(Qt::transparent);
        // Passing only DrawChildren leaves out the window background, so the transparent image
        // receives only what the tab paints itself.
        tab.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
        for (const QPoint &p : {QPoint(0, 0), QPoint(30, 20), QPoint(59, 39)}) {
            const QColor c = picture.pixelColor(p);
            QCOMPARE(c.alpha(), 160);
            // A sum of zero means red, green and blue are all 0.
            QCOMPARE(c.red() + c.green() + c.blue(), 0);
        }
    }

    void decode_threads_start_and_stop_again()
    {
        fresh_settings(QStringLiteral("english"));
        tervane w;
        // Two rounds show the threads can be started again after they have finished.
        for (int round = 0; round < 2; ++round) {
            go_live(w, 2);
            QVERIFY(w.view_area->first_decode->isRunning());
            QVERIFY(w.view_area->second_decode->isRunning());
            go_offline(w);
            // Checked straight after go_offline, so stopping waits for both threads to end.
            QVERIFY(w.view_area->first_decode->isFinished());
            QVERIFY(w.view_area->second_decode->isFinished());
        }
    }

    // Pictures of both faces, kept for a person to look at: tabs readable, icons visible, nothing clipped.
    void render_faces()
    {
        // One window per language; each is destroyed at the end of its pass before the next is
        // built.
        for (const QString &language : {QStringLiteral("english"), QStringLiteral("chinese")}) {
            fresh_settings(language);
            tervane w;
            w.resize(1100, 720);
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            const QImage face = w.grab().toImage();
            QVERIFY(face.save(artefact(QStringLiteral("main_window_setup_%1.png").arg(language))));
        }

        fresh_settings(QStringLiteral("english"));
        tervane w;
        w.resize(1100, 720);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        go_live(w, 2);
        QTRY_VERIFY(!w.ui->tabWidget->isVisible());
        // Frames as the decode threads would deliver them: a test card per camera.
        for (int id = 0; id < 2; ++id) {
            QImage card(640, 360, QImage::Format_RGB32);
            QPainter p(&card);
            QLinearGradient sky(0, 0, 0, 360);
            // Card 0 is blue on top and green at the bottom; card 1 is dark on top and light at
            // the bottom.
            sky.setColorAt(0, id == 0 ? QColor(70, 130, 190) : QColor(40, 40, 40));
            sky.setColorAt(1, id == 0 ? QColor(60, 110, 60) : QColor(200, 200, 200));
            p.fillRect(card.rect(), sky);
            p.setPen(QPen(Qt::white, 4));
            p.drawEllipse(QPoint(320, 180), 60, 60);
            p.end();
            w.view_area->sub_views[id]->recv_img(card);
        }
        // Lets pending repaints run before the grab.
        QCoreApplication::processEvents();
        const QImage live = w.grab().toImage();
        QVERIFY(live.save(artefact(QStringLiteral("main_window_live.png"))));
        // The large view shows its frame, the tile column its own.
        const int W = w.ui->centralWidget->width();
        // Near the top, the large view shows card 0's blue (blue 190), and the tile column shows
        // card 1's dark top (red 40).
        QVERIFY(QColor(live.pixel(W / 3, 5)).blue() > 150);
        QVERIFY(QColor(live.pixel(W * 4 / 5 + 10, 5)).red() < 80);

        // Picture in picture: the second camera inset bottom left over the first.
        auto *second = static_cast<realtime_view *>(w.view_area->sub_views[1]);
        QTest::mousePress(second->superposition_button, Qt::LeftButton);
        QCoreApplication::processEvents();
        const QImage pip = w.grab().toImage();
        QVERIFY(pip.save(artefact(QStringLiteral("main_window_live_pip.png"))));
        const int H = w.ui->centralWidget->height();
        // In picture-in-picture, the bottom-left inset shows card 1's light bottom, while the
        // bottom-right corner still shows card 0's green bottom (red 60).
        QVERIFY(QColor(pip.pixel(10, H - 10)).red() > 150);  // bright bottom of the second card
        QVERIFY(QColor(pip.pixel(W - 10, H - 10)).red() < 100); // green bottom of the first card
        go_offline(w);
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a case; the .moc include
// is needed because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(test_main_window)
#include "test_main_window.moc"
