#include "tervane.h"

#include "app_settings.h"
#include "auto_connections.h"
#include "could_connect_widget.h"
#include "custom_tab.h"
#include "gimbal_control.h"
#include "log_file.h"
#include "station.h"
#include "status_strip.h"
#include "station_state.h"
#include <tervane_version.h>
#include "JoystickConfig.h"
#include "ip_config_widget.h"
#include "joystick_betop.h"
#include "menu_layout.h"
#include "realtime_view.h"
#include "resource_locator.h"
#include "sdl_event.h"
#include "tavrin_widget.h"
#include "ui_tervane.h"
#include "upload_dialog.h"
#include "upload_thread.h"
#include "view.h"

#include <QApplication>
#include <QDebug>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QScreen>
#include <QTabBar>
#include <QUrl>

tervane::tervane(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui::tervaneClass)
{
    qDebug("setupUi");
    ui->setupUi(this);

    const QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->virtualGeometry()
                                                           : QRect(0, 0, 886 * 3 / 2, 732 * 3 / 2);
    setGeometry(desktop.width() / 6, desktop.height() / 6, desktop.width() * 2 / 3, desktop.height() * 2 / 3);

    setWindowIcon(QIcon(locate_data_file(QStringLiteral("/Resources/icons/camera.png"))));

    if (translator.load(locate_data_file(QStringLiteral("tervane_zh.qm"))))
        QCoreApplication::installTranslator(&translator);
    ui->retranslateUi(this);

    qApp->setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));

    version_action = ui->menuBar->addAction(tr("version"));
    joystick_action = ui->menuBar->addAction(tr("joystick"));
    connect(version_action, &QAction::triggered, this, &tervane::showversion);
    connect(joystick_action, &QAction::triggered, this, &tervane::slot_joystick_config);
    guide_action = ui->menuBar->addAction(tr("operator's guide"));
    connect(guide_action, &QAction::triggered, this, &tervane::open_operator_guide);
    disconnect_action = ui->menuBar->addAction(tr("disconnect"));
    connect(disconnect_action, &QAction::triggered, this, &tervane::disconnect_slot);

    ui->tabWidget->setTabPosition(QTabWidget::West);
    tab_style = new custom_tab;
    tab_style->setParent(this);
    ui->tabWidget->tabBar()->setStyle(tab_style);

    // The gimbal this window shows: its state, devices and connection loop.
    gimbal_station = new station;
    controller = gimbal_station->control();
    connections = gimbal_station->connections();

    direct_page = new tavrin_widget(controller->state());
    cloud_page = new could_connect_widget(controller->state());
    ip_page = new ip_config_widget;
    upload_worker = new upload_thread(this);
    upload_page = new upload_dialog(upload_worker);
    connect(this, &tervane::table_visible_signal, direct_page, &tavrin_widget::on_table_visible_changed);
    connect(this, &tervane::table_visible_signal, cloud_page, &could_connect_widget::on_table_visible_changed);

    ui->tabWidget->addTab(direct_page, tr("tavrin"));
    ui->tabWidget->addTab(cloud_page, tr("4G cloud"));
    ui->tabWidget->addTab(ip_page, tr("IP Config"));
    ui->tabWidget->addTab(upload_page, tr("Upload Config"));

    if (read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).toInt() == 2)
        ui->tabWidget->setCurrentIndex(1);

    direct_page->drive(connections, 1);
    cloud_page->drive(connections, 2);
    view_area = new view(ui->centralWidget, controller);
    view_area->hide();
    layout_controller = new menu_layout(view_area, ui->centralWidget);
    strip = new status_strip(controller->state(), this);
    strip->count_pictures_of(view_area->first_decode);
    connect(upload_worker, &upload_thread::updateUploadProgress, strip, &status_strip::upload_counts);

    connect(ui->select_english, &QAction::toggled, this, &tervane::english_select);
    connect(ui->select_chinese, &QAction::toggled, this, &tervane::chinese_select);
    connect(controller, &gimbal_control::full_screen_sig, this, &tervane::view_full_screen_action);
    connect(controller, &gimbal_control::leave_full_screen_sig, this, [this] {
        if (view_area->full_screen)
            view_full_screen_action();
    });
    connect(view_area, &view::return_home_signal, this, &tervane::return_home_slot);
    connect(view_area, &view::update_tervane, this, &tervane::repaint_face);
    // Photos saved by the first live view while automatic upload is on go to the upload queue; the
    // worker's counts come back to that view's counter panel.
    auto *first_view = static_cast<realtime_view *>(view_area->sub_views[0]);
    connect(first_view, &realtime_view::signal_img_path, upload_worker, &upload_thread::slotInsertQueueImgpath);
    connect(upload_worker, &upload_thread::updateUploadProgress, first_view, &realtime_view::updateUploadNum);

    if (read_setting(config_ini_path(), QStringLiteral("/LANGUAGE")).toString() == QLatin1String("english"))
        english_select(true);
    else
        chinese_select(true);

    input_thread = new sdl_event(controller, layout_controller);
}

tervane::~tervane()
{
    // The game-controller thread reaches the controller and the layout through its handler: it ends
    // before either goes.
    delete input_thread;
    input_thread = nullptr;
    // The connection worker drives the controller's decoders and emits to the view area: it ends
    // first. The page logs out (the worker lets go of the session) before the upload worker ends.
    connections->stop_loop();
    delete upload_page;
    upload_page = nullptr;
    delete upload_worker;
    upload_worker = nullptr;
    // The view area stops its decode threads, before the controller whose decoders they read.
    delete view_area;
    view_area = nullptr;
    delete layout_controller;
    // The strip reads the station's state.
    delete strip;
    strip = nullptr;
    delete gimbal_station;
    QCoreApplication::removeTranslator(&translator);
    delete ui;
}

void tervane::retranslate_pages()
{
    if (strip)
        strip->retranslate();
    ui->tabWidget->setTabText(0, tr("tavrin"));
    ui->tabWidget->setTabText(1, tr("4G cloud"));
    ui->tabWidget->setTabText(2, tr("IP Config"));
    // The upload tab and the two menu-bar actions got their texts while the translator was still
    // installed at construction; left alone they would stay Chinese in an English window.
    ui->tabWidget->setTabText(3, tr("Upload Config"));
    upload_page->retranslate();
    version_action->setText(tr("version"));
    joystick_action->setText(tr("joystick"));
    guide_action->setText(tr("operator's guide"));
    disconnect_action->setText(tr("disconnect"));
}

void tervane::disconnect_slot()
{
    gimbal_station->disconnect_links();
    // "connect" on either page starts again.
    Q_EMIT table_visible_signal(true);
    apply_face();
}

void tervane::english_select(bool selected)
{
    qDebug("english_select %d", selected);
    if (selected) {
        ui->select_english->setCheckable(false);
        QCoreApplication::removeTranslator(&translator);
        ui->retranslateUi(this);
        direct_page->retranslate();
        cloud_page->retranslate();
        view_area->retranslate_all();
        retranslate_pages();
    }
    const QSignalBlocker block(ui->select_chinese);
    ui->select_chinese->setCheckable(true);
    ui->select_chinese->setChecked(false);
    write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("english"));
}

void tervane::chinese_select(bool selected)
{
    qDebug("chinese_select %d", selected);
    if (selected) {
        ui->select_chinese->setCheckable(false);
        QCoreApplication::removeTranslator(&translator);
        QCoreApplication::installTranslator(&translator);
        direct_page->retranslate();
        cloud_page->retranslate();
        ui->retranslateUi(this);
        view_area->retranslate_all();
        retranslate_pages();
    }
    const QSignalBlocker block(ui->select_english);
    ui->select_english->setCheckable(true);
    ui->select_english->setChecked(false);
    write_setting(config_ini_path(), QStringLiteral("/LANGUAGE"), QStringLiteral("chinese"));
}

void tervane::showversion(bool)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("version"), QStringLiteral(TERVANE_VERSION),
                    QMessageBox::Yes);
    box.setInformativeText(tr("log files: %1").arg(QDir::toNativeSeparators(log_file::default_folder())));
    box.setDefaultButton(QMessageBox::Yes);
    box.exec();
}

void tervane::slot_joystick_config(bool)
{
    // Nothing keeps the dialog after it closes; inputs keep arriving while it is open.
    JoystickConfig dialog;
    dialog.bind(input_thread->joystick);
    dialog.exec();
}

QString tervane::operator_guide_file(const QString &app_dir, bool chinese)
{
    const QString name = chinese ? QStringLiteral("operator_zh.md") : QStringLiteral("operator.md");
    // The doc folder as seen from the program's folder, so a package for /usr and an install into
    // another prefix both find their own copy.
    const QString installed = QDir::cleanPath(app_dir + QStringLiteral("/" TERVANE_GUIDE_FROM_BINDIR "/") + name);
    if (QFileInfo::exists(installed))
        return installed;
    const QString source = QDir::cleanPath(QStringLiteral(TERVANE_SOURCE_DOCS_DIR "/") + name);
    if (QFileInfo::exists(source))
        return source;
    return QString();
}

void tervane::open_operator_guide()
{
    const bool chinese =
        read_setting(config_ini_path(), QStringLiteral("/LANGUAGE")).toString() != QLatin1String("english");
    const QString guide = operator_guide_file(QCoreApplication::applicationDirPath(), chinese);
    if (guide.isEmpty()) {
        qWarning("operator's guide not found: neither %s nor %s exists",
                 qPrintable(QCoreApplication::applicationDirPath() + QStringLiteral("/" TERVANE_GUIDE_FROM_BINDIR)),
                 TERVANE_SOURCE_DOCS_DIR);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(guide)))
        qWarning("no viewer opened %s", qPrintable(guide));
}

void tervane::view_full_screen_action()
{
    if (view_area->full_screen)
        showNormal();
    else
        showFullScreen();
    view_area->full_screen = !view_area->full_screen;
    Q_EMIT view_area->update_view();
}

void tervane::return_home_slot(int)
{
    connections->auto_connect_on = 0;
    view_area->hide();
    ui->tabWidget->show();
    ui->menuBar->show();
    Q_EMIT table_visible_signal(true);
}

// Once the central widget or the view area covers the whole window, Qt no longer sends the window
// paint events of its own (opaque children hide it), so a repaint request alone would never change
// the face. The face is therefore decided here as well as in paintEvent.
void tervane::repaint_face()
{
    apply_face();
    update();
}

void tervane::paintEvent(QPaintEvent *)
{
    apply_face();
}

void tervane::apply_face()
{
    if (!view_area)
        return;
    const bool loop_on = connections->auto_connect_on != 0;
    if (controller->state()->video_connected() && loop_on) {
        ui->tabWidget->hide();
        ui->menuBar->hide();
        view_area->show();
    } else if (loop_on && view_area->isVisible()) {
        // The video went while the loop brings it back: the live face stays, its views marked lost,
        // steering and the camera's controls still at hand; the views' return button leads to the
        // setup pages and the menu.
    } else {
        // Never an empty window: without the live face the setup face is there.
        view_area->hide();
        ui->tabWidget->show();
        ui->menuBar->show();
    }
    ui->centralWidget->setGeometry(0, 0, width(), height());
    view_area->setGeometry(0, 0, width(), height());
    view_area->update_layout_view(-1);
}

void tervane::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!view_area)
        return;
    view_area->setGeometry(0, 0, width(), height());
    view_area->update_layout_view(-1);
}
