#include "view.h"

#include "adjustable_view.h"
#include "app_settings.h"
#include "basic_view.h"
#include "decode_thread.h"
#include "download_view.h"
#include "fusion_view.h"
#include "station_state.h"
#include "realtime_view.h"

#include <varnak/device_codes.h>

#include <QComboBox>
#include <QDebug>

camera_clock_request camera_clock_request_for(int type, const QDateTime &now)
{
    camera_clock_request request;
    if (type == camera_type_b4700) {
        request.b4700 = true;
        request.text = now.toString(QStringLiteral("yyyyMMddThhmmss.s+0000"));
    } else {
        request.text = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    return request;
}

view::view(QWidget *parent, gimbal_control *controller_)
    : QMdiArea(parent)
    , controller(controller_)
{
    // Behind and between the pictures: black like a video frame, not the platform grey.
    setBackground(Qt::black);
    auto *first = new realtime_view(this, controller);
    first->view_id = 0;
    sub_views[0] = first;
    first_decode = new decode_thread(controller->first_codec, controller->state());
    first->set_decode_thread(first_decode);
    first->own_backup(controller->first_codec);
    connect(first->download_selector(), QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &view::download_slot);

    auto *second = new realtime_view(this, controller);
    second->view_id = 1;
    sub_views[1] = second;
    second_decode = new decode_thread(controller->second_codec, controller->state());
    second->set_decode_thread(second_decode);
    // Either stream's watchdog stops both threads before the link is marked lost.
    first_decode->set_partner(second_decode);
    second_decode->set_partner(first_decode);
    connect(first_decode, &decode_thread::video_lost, this, &view::update_tervane);
    connect(second_decode, &decode_thread::video_lost, this, &view::update_tervane);
    // The first view's picture mode for dual cameras (visible, infrared, fusion); a child of the view.
    second_decode->set_secondary(true);
    new fusion_view(first, first_decode, second_decode, controller->state());

    auto *download = new download_view(this, controller->camera_settings, controller->state());
    download->view_id = 2;
    sub_views[2] = download;

    auto *tuning = new adjustable_view(this, controller->gimbal_settings);
    tuning->view_id = 3;
    sub_views[3] = tuning;

    for (basic_view *sub : sub_views) {
        connect(sub, &basic_view::rescale_view, this, &view::update_layout_view);
        connect(sub, &basic_view::return_view, this, &view::return_home_view);
    }
    connect(this, &view::update_view, first, &realtime_view::update_view);
    connect(this, &view::update_view, second, &realtime_view::update_view);
    connect(this, &view::update_view, download, &download_view::update_view);
    connect(this, &view::update_view, tuning, &adjustable_view::update_view);
    connect(controller, &gimbal_control::send_connect, this, &view::start_view);
}

view::~view()
{
    // The decode threads deliver to the live views: stop them before the views go.
    first_decode->stop_decode();
    second_decode->stop_decode();
    delete first_decode;
    delete second_decode;
    for (basic_view *&sub : sub_views) {
        delete sub;
        sub = nullptr;
    }
    qDebug(" destruct view  ");
}

void view::retranslate_all()
{
    for (basic_view *sub : sub_views)
        sub->retranslate();
}

void view::update_layout_view(int id)
{
    overlay_layout = static_cast<realtime_view *>(sub_views[1])->overlay_on;
    Q_EMIT view_update_layout(id);
    Q_EMIT update_view();
}

void view::return_home_view(int id)
{
    Q_EMIT return_home_signal(id);
}

void view::start_view()
{
    qDebug("start view");
    const int camera_type = controller->state()->camera_type();
    if (controller->state()->video_connected()) {
        if (is_dual_camera(camera_type)) {
            second_decode->start_decode();
            sub_views[1]->open();
        } else if (sub_views[1]->is_open) {
            // Back with a single camera after a dual one.
            sub_views[1]->close();
        }
        first_decode->start_decode();
        sub_views[0]->open();
        show();
    } else {
        // The video went: decoding stops, the views stay with their last pictures (marked lost) so the
        // operator keeps the live face and its controls while the connection loop brings the video
        // back. The camera type may already be gone (a lost link clears it), so a second stream that
        // still runs is stopped whatever the type says.
        second_decode->stop_decode();
        first_decode->stop_decode();
    }

    if (read_setting(config_ini_path(), QStringLiteral("/ADJUSTABLE")).toString() == QLatin1String("true"))
        sub_views[3]->open();

    controller->set_camera_clock(camera_clock_request_for(camera_type, QDateTime::currentDateTime()));

    Q_EMIT update_tervane();
    update_layout_view(0);
}

void view::download_slot(int mode)
{
    auto *download = static_cast<download_view *>(sub_views[2]);
    if (mode == 1) {
        download->open();
        download->refresh_list();
        disconnect(download, &basic_view::rescale_view, this, &view::update_layout_view);
        connect(download, &basic_view::rescale_view, this, &view::update_layout_view);
        update_layout_view(2);
    } else {
        download->close();
        disconnect(download, &basic_view::rescale_view, this, &view::update_layout_view);
        update_layout_view(-1);
    }
}

void view::adjustable_slot()
{
    basic_view *tuning = sub_views[3];
    tuning->open();
    disconnect(tuning, &basic_view::rescale_view, this, &view::update_layout_view);
    connect(tuning, &basic_view::rescale_view, this, &view::update_layout_view);
    update_layout_view(3);
}
