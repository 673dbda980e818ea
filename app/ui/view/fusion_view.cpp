#include "fusion_view.h"

#include "app_settings.h"
#include "decode_thread.h"
#include "fusion_align_worker.h"
#include "gimbal_control.h"
#include "gimbal_menu.h"
#include "station_state.h"
#include "realtime_view.h"

#include <varnak/codec.h>
#include <varnak/device_codes.h>

#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

// The lens setting the fixed calibration was made at: the fit until the operator aligns.
constexpr int calibration_divisor = 35;

} // namespace

fusion_view::fusion_view(realtime_view *first_view, decode_thread *first_decode, decode_thread *second_decode,
                         const station_state *state_)
    : QObject(first_view)
    , first(first_view)
    , watched_view(first_view)
    , first_stream(first_decode)
    , second_stream(second_decode)
    , state(state_)
{
    setObjectName(QStringLiteral("fusion_view"));
    chosen_mode = picture_mode_from(read_setting(config_ini_path(), picture_mode_key()));
    blender.use_calibration(calibration_divisor);
    second_decode->set_keep_full_pictures(chosen_mode != picture_mode::visible);

    infrared_source = second_decode;
    first_decode->set_picture_step(
        [this](const QImage &picture, qint64 decoded_ns) { return replace_picture(picture, decoded_ns); });
    connect(first_decode, &decode_thread::send_img, this, &fusion_view::take_visible);
    connect(second_decode, &decode_thread::send_img, this, &fusion_view::take_infrared);

    worker = new fusion_align_worker;
    connect(worker, &fusion_align_worker::aligned, this, &fusion_view::search_answered, Qt::QueuedConnection);

    // The gimbal menu's two new rows.
    if (auto *grid = first_view->menu ? first_view->menu->findChild<QGridLayout *>() : nullptr) {
        const int row = grid->rowCount();
        mode_label = new QLabel(tr("picture"), first_view->menu);
        mode_box = new QComboBox(first_view->menu);
        mode_box->addItems({tr("visible"), tr("infrared"), tr("fusion")});
        align_label = new QLabel(tr("alignment"), first_view->menu);
        align_button = new QPushButton(tr("align"), first_view->menu);
        grid->addWidget(mode_label, row, 0);
        grid->addWidget(mode_box, row, 1);
        grid->addWidget(align_label, row + 1, 0);
        grid->addWidget(align_button, row + 1, 1);
        mode_box->setCurrentIndex(int(chosen_mode));
        connect(mode_box, QOverload<int>::of(&QComboBox::activated), this,
                [this](int index) { choose(picture_mode(index)); });
        connect(align_button, &QPushButton::clicked, this, [this] { align(); });
    }
    status_label = new QLabel(first_view);
    status_label->setObjectName(QStringLiteral("fusion_status"));
    status_label->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 140); padding: 2px 6px; }"));
    status_label->hide();

    // Zooming the first channel changes what its picture shows: the homography no longer fits.
    if (first_view->zoom_in_button)
        connect(first_view->zoom_in_button, &QPushButton::pressed, this, &fusion_view::zoom_changed);
    if (first_view->zoom_out_button)
        connect(first_view->zoom_out_button, &QPushButton::pressed, this, &fusion_view::zoom_changed);
    first_view->installEventFilter(this);

    review_timer.setInterval(250);
    connect(&review_timer, &QTimer::timeout, this, &fusion_view::review);
    review_timer.start();
    review();
}

fusion_view::~fusion_view()
{
    // Waits for a step under way.
    if (first_stream)
        first_stream->set_picture_step(nullptr);
    delete worker;
}

bool fusion_view::aligned() const
{
    QMutexLocker locked(&blend_lock);
    return blender.has_homography();
}

QPointF fusion_view::infrared_to_visible(QPointF at, QSize infrared_size, QSize visible_size) const
{
    QMutexLocker locked(&blend_lock);
    return blender.infrared_to_visible(at, infrared_size, visible_size);
}

QImage fusion_view::newest_infrared(qint64 *decoded_ns) const
{
    // At the infrared stream's own resolution while its decode thread keeps it (any mode but
    // visible), else as scaled for the second view.
    if (!infrared_source)
        return QImage();
    QImage picture = infrared_source->latest_full_picture(decoded_ns);
    if (picture.isNull()) {
        QMutexLocker locked(&blend_lock);
        picture = infrared_for_view;
        if (decoded_ns)
            *decoded_ns = infrared_for_view_ns;
    }
    return picture;
}

QImage fusion_view::replace_picture(const QImage &picture, qint64 decoded_ns)
{
    {
        QMutexLocker locked(&blend_lock);
        visible = picture;
    }
    const auto mode = picture_mode(shown_now.load());
    if (mode == picture_mode::visible)
        return QImage();
    qint64 infrared_ns = 0;
    const QImage infrared = newest_infrared(&infrared_ns);
    if (infrared.isNull())
        return QImage();
    if (mode == picture_mode::infrared) {
        QImage shown = infrared.scaled(picture.size(), Qt::IgnoreAspectRatio, Qt::FastTransformation);
        shown.setText(QStringLiteral("infrared"), QStringLiteral("1"));
        return shown;
    }
    QImage fused;
    {
        QMutexLocker locked(&blend_lock);
        fused = blender.fuse(picture, infrared, picture.size());
    }
    if (fused.isNull())
        return QImage();
    if (infrared_ns > 0)
        skew_ns = decoded_ns - infrared_ns;
    // Remembered for the view's counts (a mark in the picture itself would copy it: the blender
    // still holds it for reuse).
    {
        QMutexLocker locked(&blend_lock);
        made_keys[made_next] = fused.cacheKey();
        made_next = (made_next + 1) % made_keys.size();
    }
    return fused;
}

bool fusion_view::dual() const
{
    return is_dual_camera(state->camera_type()) && second_stream && second_stream->isRunning();
}

void fusion_view::choose(picture_mode mode)
{
    chosen_mode = mode;
    if (second_stream)
        second_stream->set_keep_full_pictures(mode != picture_mode::visible);
    write_setting(config_ini_path(), picture_mode_key(), picture_mode_text(mode));
    if (mode_box && mode_box->currentIndex() != int(mode))
        mode_box->setCurrentIndex(int(mode));
    qDebug("picture mode %s", qPrintable(picture_mode_text(mode)));
    review();
}

bool fusion_view::align()
{
    QImage visible_now;
    {
        QMutexLocker locked(&blend_lock);
        visible_now = visible;
    }
    const QImage infrared = newest_infrared(nullptr);
    if (visible_now.isNull() || infrared.isNull()) {
        notice = tr("nothing to align yet: no picture from both streams");
        notice_age.start();
        show_status(status_text());
        return false;
    }
    if (alignment_action_for(alignment_event::align_asked, search_running) != alignment_action::search)
        return false;
    search_running = true;
    // The view stretches the stream's picture to its own shape; the search gets it back in the
    // stream's proportions (at most 1280 pixels across: enough detail, and the search stays short).
    QSize shape;
    if (first && first->controller && first->controller->first_codec && first->controller->first_codec->width > 0
        && first->controller->first_codec->height > 0) {
        shape = QSize(first->controller->first_codec->width, first->controller->first_codec->height);
        if (shape.width() > 1280)
            shape = shape.scaled(1280, shape.height(), Qt::KeepAspectRatio);
    }
    worker->request(++search_number, visible_now, infrared, shape);
    if (align_button)
        align_button->setEnabled(false);
    notice = tr("aligning...");
    notice_age.start();
    show_status(status_text());
    return true;
}

void fusion_view::search_answered(quint64 number, bool found, QTransform infrared_to_visible, QSize visible_size,
                                  QSize infrared_size, QString failure, double milliseconds, QThread *ran_on)
{
    search_running = false;
    if (align_button)
        align_button->setEnabled(true);
    last_search_ms = milliseconds;
    last_search_thread = ran_on;
    // Asked before a zoom: the pictures it searched no longer show what the view shows.
    if (number != search_number)
        return;
    const alignment_action action =
        alignment_action_for(found ? alignment_event::search_found : alignment_event::search_failed, false);
    bool used = false;
    if (action == alignment_action::use_homography) {
        QMutexLocker locked(&blend_lock);
        used = blender.use_homography(infrared_to_visible, visible_size, infrared_size);
    }
    if (used) {
        ++searches_found;
        notice = tr("aligned in %1 ms").arg(qRound(milliseconds));
        qDebug("fusion aligned in %.0f ms", milliseconds);
    } else {
        ++searches_failed;
        found = false;
        notice = tr("alignment failed (%1); the previous fit stays").arg(failure);
        qDebug("fusion alignment failed: %s", qPrintable(failure));
    }
    notice_age.start();
    show_status(status_text());
    Q_EMIT search_finished(found);
}

void fusion_view::zoom_changed()
{
    if (alignment_action_for(alignment_event::zoom_changed, search_running) != alignment_action::drop_homography)
        return;
    ++search_number; // an answer under way belongs to the old zoom
    bool dropped = false;
    {
        QMutexLocker locked(&blend_lock);
        dropped = blender.has_homography();
        blender.use_calibration(calibration_divisor);
    }
    if (dropped) {
        notice = tr("zoom changed: calibration fit until aligned again");
        notice_age.start();
        show_status(status_text());
    }
}

void fusion_view::take_visible(const QImage &picture)
{
    review();
    if (picture.text(QStringLiteral("infrared")) == QLatin1String("1"))
        return;
    {
        QMutexLocker locked(&blend_lock);
        if (std::find(made_keys.begin(), made_keys.end(), picture.cacheKey()) == made_keys.end()) {
            // A visible picture as it came (the decode thread's step keeps the newest one as well).
            visible = picture;
            return;
        }
    }
    // The view has this picture now (its own receiver ran first); the one before it is replaced.
    if (!last_fused_painted)
        ++fused_unpainted;
    ++fused_pictures;
    last_fused_key = picture.cacheKey();
    last_fused_painted = false;
    // Every few pictures: the skew changes a little with each pair, text is not worth a relayout
    // per frame.
    if (fused_pictures % 15 == 1)
        show_status(status_text());
}

void fusion_view::take_infrared(const QImage &picture)
{
    {
        QMutexLocker locked(&blend_lock);
        infrared_for_view = picture;
        infrared_for_view_ns = infrared_source ? infrared_source->decoded_at_ns() : 0;
    }
    since_infrared.start();
    infrared_seen = true;
    if (shown_mode != chosen_mode)
        review();
}

void fusion_view::review()
{
    const qint64 quiet_ms = infrared_seen ? since_infrared.elapsed() : -1;
    const picture_mode now = shown_picture_mode(chosen_mode, dual(), quiet_ms);
    // Only a dual camera's view has a picture mode: the rows are there for no other camera.
    const bool dual_camera = is_dual_camera(state->camera_type());
    for (QWidget *row : {static_cast<QWidget *>(mode_label), static_cast<QWidget *>(mode_box),
                         static_cast<QWidget *>(align_label), static_cast<QWidget *>(align_button)}) {
        if (row && row->isVisibleTo(row->parentWidget()) != dual_camera)
            row->setVisible(dual_camera);
    }
    if (align_button)
        align_button->setEnabled(dual_camera && !search_running);
    const picture_mode before = shown_mode;
    shown_mode = now;
    shown_now = int(now);
    if (now != before) {
        qDebug("picture shown %s (chosen %s)", qPrintable(picture_mode_text(now)),
               qPrintable(picture_mode_text(chosen_mode)));
        show_status(status_text());
        Q_EMIT shown_changed(now);
    } else if (status_label && status_label->isVisible() == status_text().isEmpty()) {
        show_status(status_text());
    }
}

QString fusion_view::status_text() const
{
    if (!is_dual_camera(state->camera_type()))
        return QString();
    QString text = picture_mode_status(chosen_mode, shown_mode, aligned(), last_skew_ms());
    // An alignment message stays while a search runs and for a while after its answer.
    constexpr qint64 notice_ms = 15000;
    if (!notice.isEmpty() && (search_running || (notice_age.isValid() && notice_age.elapsed() < notice_ms)))
        text = text.isEmpty() ? notice : text + QStringLiteral("; ") + notice;
    return text;
}

void fusion_view::show_status(const QString &text)
{
    if (!status_label || !first)
        return;
    status_label->setText(text);
    status_label->setVisible(!text.isEmpty());
    status_label->adjustSize();
    status_label->move(8, qMax(0, first->height() - status_label->height() - 8));
    status_label->raise();
}

// The menu rows are the fusion view's own: the window's language switch reaches them as the view's
// language-change event.
void fusion_view::retranslate()
{
    if (!mode_box)
        return;
    mode_label->setText(tr("picture"));
    const QStringList modes{tr("visible"), tr("infrared"), tr("fusion")};
    for (int i = 0; i < modes.size() && i < mode_box->count(); ++i)
        mode_box->setItemText(i, modes[i]);
    align_label->setText(tr("alignment"));
    align_button->setText(tr("align"));
}

bool fusion_view::eventFilter(QObject *watched, QEvent *event)
{
    // Compared as a plain object: the view's own destructor still sends events (it is then no
    // longer a realtime_view, and the typed pointer must not be looked at).
    if (watched == watched_view) {
        switch (event->type()) {
        case QEvent::Paint:
            if (first->frame.cacheKey() == last_fused_key)
                last_fused_painted = true;
            break;
        case QEvent::Resize:
            show_status(status_label ? status_label->text() : QString());
            break;
        case QEvent::LanguageChange:
            retranslate();
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (!is_dual_camera(state->camera_type()) || key->isAutoRepeat())
                break;
            if (key->key() == Qt::Key_F) {
                choose(next_picture_mode(chosen_mode));
                return true;
            }
            if (key->key() == Qt::Key_L) {
                align();
                return true;
            }
            // The zoom keys zoom the first channel as well (and go on to the view's own handler).
            if (key->key() == Qt::Key_J || key->key() == Qt::Key_K)
                zoom_changed();
            break;
        }
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}
