/*
 * Lists the camera's stored pictures or recordings between two times and downloads the selected
 * ones into a save folder, showing progress and the outcome. There are two ways to transfer. For
 * the B4700 camera type, a worker thread fetches the files one by one and posts each result back,
 * while a 200 ms timer redraws progress from the file growing on disk. For other cameras,
 * download_file runs in the GUI thread, its transfer_progress drives the bar, and the download
 * button cancels. The shared counters are written only in the GUI thread, and in a small layout
 * tile only the list and preview show.
 */
#include "download_view.h"

#include "app_settings.h"
#include "station_state.h"

#include <varnak/camera_settings.h>
#include <varnak/device_codes.h>

#include <QComboBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>

#include <climits>
#include <QTimer>
#include <QUrl>

namespace
{
// The key is kept in the ip_ini_path settings file; the constructor and save_path_slot both write
// it.
const QString save_key = QStringLiteral("/SAVE_PATH");
// The same format is used for display and to send the range to the camera.
const QString time_format = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The camera ends its lines with CR LF; the line end is not part of the path.
void append_paths(QListWidget *list, const QStringList &paths)
{
    for (const QString &path : paths) {
        const QString clean = path.trimmed();
        // A blank entry adds no item.
        if (!clean.isEmpty())
            list->addItem(clean);
    }
}
} // namespace

download_view::download_view(QMdiArea *area, camera_settings *camera_, const station_state *state_)
    : basic_view(area)
    , camera(camera_)
    , state(state_)
{
    save_label = new QLabel(this);
    save_combo = new QComboBox(this);
    save_combo->setEditable(true);
    choose_button = new QPushButton(QStringLiteral("..."), this);
    type_combo = new QComboBox(this);
    // Item order matters: on_format_select maps index 1 to "mp4" and any other index to "jpg".
    type_combo->addItems({QStringLiteral("JPG"), QStringLiteral("mp4")});
    start_label = new QLabel(this);
    end_label = new QLabel(this);
    start_edit = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    end_edit = new QDateTimeEdit(QDateTime::currentDateTime(), this);
    for (QDateTimeEdit *edit : {start_edit, end_edit}) {
        edit->setDisplayFormat(time_format);
        edit->setCalendarPopup(true);
    }
    file_list = new QListWidget(this);
    // Several files can be selected and downloaded in one go.
    file_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    preview = new QLabel(this);
    preview->setAlignment(Qt::AlignCenter);
    preview->setStyleSheet(QStringLiteral("QLabel { background: #050609; border: 1px solid #32435E; }"));
    download_button = new QPushButton(this);
    refresh_button = new QPushButton(this);
    progress = new QProgressBar(this);
    progress->hide();
    progress_text = new QLabel(this);
    progress_text->setWordWrap(true);
    progress_text->hide();
    ftp_watch = new QTimer(this);
    ftp_watch->setInterval(200);
    // While a B4700 worker runs, each tick redraws progress from the shared counters and the size
    // of the file on disk; the timer runs only for that worker.
    connect(ftp_watch, &QTimer::timeout, this, [this] { ftp_progress(ftp_done, ftp_total, ftp_current_file); });

    // A save folder that is not set or has gone is replaced by the working directory.
    QString folder = read_setting(ip_ini_path(), save_key).toString();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        folder = QDir::currentPath();
        write_setting(ip_ini_path(), save_key, folder);
    }
    // save_folder always reads item 0, the only item added here, and save_path_slot replaces that
    // item's text.
    save_combo->addItem(folder);

    const QList<QPair<QWidget *, const char *>> named{
        {save_label, "save_label"},   {save_combo, "save_combo"},       {choose_button, "choose_button"},
        {type_combo, "type_combo"},   {start_edit, "start_edit"},       {end_edit, "end_edit"},
        {file_list, "file_list"},     {preview, "preview"},             {download_button, "download_button"},
        {refresh_button, "refresh_button"}, {progress, "progress"}};
    for (const auto &entry : named)
        entry.first->setObjectName(QLatin1String(entry.second));

    connect(choose_button, &QPushButton::clicked, this, &download_view::save_path_slot);
    connect(refresh_button, &QPushButton::clicked, this, &download_view::refresh_list);
    connect(download_button, &QPushButton::clicked, this, &download_view::download_file_slot);
    // Without a camera there is no progress source; http_progress also ignores reports that arrive
    // while no HTTP download is running.
    if (camera)
        connect(camera, &camera_settings::transfer_progress, this, &download_view::http_progress);
    connect(type_combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &download_view::on_format_select);
    connect(file_list, &QListWidget::itemDoubleClicked, this, &download_view::select_file);
    retranslate();
}

download_view::~download_view()
{
    // An FTP transfer cannot be cut short; the view waits for the one under way to end.
    if (ftp_thread) {
        ftp_thread->wait();
        delete ftp_thread;
        ftp_thread = nullptr;
    }
}

void download_view::retranslate()
{
    setWindowTitle(tr("download interface"));
    save_label->setText(tr("save path:"));
    start_label->setText(tr("start time:"));
    end_label->setText(tr("end time:"));
    // While an HTTP transfer runs the download button cuts it short.
    download_button->setText(http_running ? tr("cancel") : tr("download"));
    refresh_button->setText(tr("refresh"));
}

QString download_view::save_folder() const
{
    return save_combo->itemText(0);
}

bool download_view::is_b4700() const
{
    // With no state the camera counts as a non-B4700 camera.
    return state && state->camera_type() == camera_type_b4700;
}

void download_view::save_path_slot()
{
    const QString folder = QFileDialog::getExistingDirectory(this, tr("Save Image"), save_folder());
    // An empty result means the dialog was cancelled, so the folder stays.
    if (folder.isEmpty())
        return;
    save_combo->setItemText(0, folder);
    save_combo->setCurrentIndex(0);
    write_setting(ip_ini_path(), save_key, folder);
}

void download_view::on_format_select(int index)
{
    type = index == 1 ? QStringLiteral("mp4") : QStringLiteral("jpg");
    refresh_list();
}

void download_view::refresh_list()
{
    // The list is cleared first, so results from an earlier search never outlive a failed or
    // camera-less refresh.
    file_list->clear();
    if (!camera)
        return;
    const QString start = start_edit->dateTime().toString(time_format);
    const QString end = end_edit->dateTime().toString(time_format);
    if (is_b4700()) {
        append_paths(file_list, camera->searchB4700Photo(type, start, end));
        return;
    }
    // Other cameras need two searches, each on its own handle: "0" over the chosen range, then "2"
    // over a fixed 1999–2999 range, so the second one ignores the chosen times. If the first
    // search fails, the second is skipped; if only the second fails, the first search's files stay
    // listed.
    int handle = camera->create_handle();
    if (handle == -1)
        return;
    if (!camera->set_start_find(handle, QStringLiteral("0"), type, start, end))
        return;
    QStringList found = camera->find_file_id(handle);
    append_paths(file_list, found);
    qDebug("list size %d", int(found.size()));
    handle = camera->create_handle();
    if (handle == -1)
        return;
    if (camera->set_start_find(handle, QStringLiteral("2"), type, QStringLiteral("1999-1-1 12:00:00"),
                               QStringLiteral("2999-1-1 12:00:00"))) {
        found = camera->find_file_id(handle);
        append_paths(file_list, found);
        qDebug("list size %d", int(found.size()));
    }
}

// Paths come in row order, not in the order the rows were selected.
QStringList download_view::selected_paths() const
{
    QStringList paths;
    for (int row = 0; row < file_list->count(); ++row) {
        if (file_list->item(row)->isSelected())
            paths.append(file_list->item(row)->text());
    }
    return paths;
}

void download_view::download_file_slot()
{
    // download_file waits in a nested event loop that still delivers this click, so during a run
    // the button, relabelled by retranslate, asks the camera client to cut short the transfer
    // under way.
    if (http_running) {
        qDebug("download cancelled by the operator");
        camera->cancel_transfer();
        return;
    }
    download(selected_paths(), nullptr);
}

void download_view::download(const QStringList &paths, const std::function<void()> &then)
{
    if (!camera || paths.isEmpty()) {
        // The callback also runs when there is nothing to fetch, but a request made while another
        // download runs is dropped together with its callback.
        if (then)
            then();
        return;
    }
    const QString folder = save_folder();
    if (!is_b4700()) {
        // The nested event loop can let a second click or a double-click reach this point mid-run;
        // this guard stops a second loop from starting.
        if (ftp_thread || http_running) {
            qDebug("a download is still running");
            return;
        }
        // Each HTTP transfer waits in the camera client's own event loop; its progress comes here.
        arrived = 0;
        failed_names.clear();
        ftp_total = paths.size();
        http_running = true;
        refresh_button->setEnabled(false);
        retranslate();
        for (int i = 0; i < paths.size() && http_running; ++i) {
            ftp_done = i;
            // The local name is the last path segment of the trimmed remote path, e.g.
            // "/sd/a.jpg\r" in folder F gives "F/a.jpg".
            ftp_current_file = folder + QLatin1Char('/') + paths[i].trimmed().section(QLatin1Char('/'), -1);
            ftp_progress(i, ftp_total, ftp_current_file);
            count_result(paths[i], camera->download_file(paths[i], folder));
        }
        http_running = false;
        refresh_button->setEnabled(true);
        retranslate();
        // done equal to total switches ftp_progress to the summary.
        ftp_progress(ftp_total, ftp_total, QString());
        if (then)
            then();
        Q_EMIT downloads_finished();
        return;
    }
    if (ftp_thread) {
        qDebug("a download is still running");
        return;
    }
    arrived = 0;
    failed_names.clear();
    ftp_done = 0;
    ftp_total = paths.size();
    // On this path, names are not trimmed; the first name is set before the thread starts so the
    // first redraw shows the right file.
    ftp_current_file = folder + QLatin1Char('/') + paths.first().section(QLatin1Char('/'), -1);
    download_button->setEnabled(false);
    refresh_button->setEnabled(false);
    ftp_progress(0, ftp_total, ftp_current_file);
    camera_settings *source = camera;
    // The worker uses its own copy of the camera pointer. It touches the view's members only
    // through lambdas that invokeMethod queues to the view's thread, because this object lives in
    // another thread.
    ftp_thread = QThread::create([this, source, paths, folder] {
        for (int i = 0; i < paths.size(); ++i) {
            const QString local = folder + QLatin1Char('/') + paths[i].section(QLatin1Char('/'), -1);
            QMetaObject::invokeMethod(this, [this, i, local] {
                ftp_done = i;
                ftp_current_file = local;
            });
            // An empty result from the camera counts as a failed file.
            const bool ok = !source->downLoadB4700Photo(paths[i], folder).isEmpty();
            const QString path = paths[i];
            QMetaObject::invokeMethod(this, [this, path, ok] { count_result(path, ok); });
        }
    });
    // This runs in the GUI thread after the results the worker queued earlier, so the summary
    // counts every file. ftp_thread is nulled before the summary, which lets a new download start
    // and lets the 3 s hide check see that none is running.
    connect(ftp_thread, &QThread::finished, this, [this, then] {
        ftp_watch->stop();
        ftp_thread->deleteLater();
        ftp_thread = nullptr;
        ftp_progress(ftp_total, ftp_total, QString());
        download_button->setEnabled(true);
        refresh_button->setEnabled(true);
        if (then)
            then();
        Q_EMIT downloads_finished();
    });
    ftp_watch->start();
    ftp_thread->start();
}

void download_view::ftp_progress(int done, int total, const QString &current)
{
    const bool running = done < total;
    // The outcome stays up after the last transfer: a short while when all arrived, until the next
    // download when something failed.
    progress->setVisible(true);
    progress_text->setVisible(true);
    // A total of 0 becomes a range of 0..1, because a 0..0 range would turn the bar into a busy
    // indicator.
    progress->setRange(0, qMax(total, 1));
    progress->setValue(done);
    if (!running) {
        // Only what arrived counts; what did not is named, so the operator knows what to fetch again.
        if (failed_names.isEmpty())
            progress_text->setText(tr("%n file(s) downloaded", nullptr, arrived));
        else
            progress_text->setText(tr("%1 of %2 downloaded; failed: %3")
                                       .arg(arrived)
                                       .arg(total)
                                       .arg(failed_names.join(QStringLiteral(", "))));
        if (!failed_names.isEmpty())
            return;
        // The bar is hidden only if, 3 s later, no worker is running and no failure has been
        // recorded since.
        QTimer::singleShot(3000, this, [this] {
            if (!ftp_thread && failed_names.isEmpty()) {
                progress->hide();
                progress_text->hide();
            }
        });
        return;
    }
    // The transfer writes under a side name until the file is whole.
    const qint64 bytes = QFileInfo::exists(current + QStringLiteral(".part"))
        ? QFileInfo(current + QStringLiteral(".part")).size()
        : QFileInfo(current).size();
    // KB is whole kibibytes, e.g. 1,536,000 bytes shows as 1500.
    progress_text->setText(tr("downloading %1 of %2: %3 (%4 KB)")
                               .arg(done + 1)
                               .arg(total)
                               .arg(QFileInfo(current).fileName())
                               .arg(bytes / 1024));
}

void download_view::http_progress(qint64 received, qint64 total)
{
    if (!http_running)
        return;
    // The bar counts in int; recordings can exceed 2 GB.
    qint64 scale = 1;
    // Example: a 5 GiB total (5,368,709,120) is above INT_MAX, so scale becomes 1024 and the range
    // 5,242,880; received is divided by the same scale.
    while (total / scale > INT_MAX)
        scale *= 1024;
    if (total <= 0)
        progress->setRange(0, 0); // length not announced: a busy bar rather than one that never moves
    else
        progress->setRange(0, int(total / scale));
    // With no announced length the value is left alone, so the bar stays busy.
    if (total > 0)
        progress->setValue(int(received / scale));
    // The file number and name come from the counters that the download loop sets before each
    // file.
    progress_text->setText(tr("downloading %1 of %2: %3 (%4 KB)")
                               .arg(ftp_done + 1)
                               .arg(ftp_total)
                               .arg(QFileInfo(ftp_current_file).fileName())
                               .arg(received / 1024));
}

void download_view::count_result(const QString &remote, bool ok)
{
    // Example: "/x/y/z.mp4\r\n" trims to "/x/y/z.mp4" and is named "z.mp4".
    const QString name = remote.trimmed().section(QLatin1Char('/'), -1);
    if (ok) {
        ++arrived;
        return;
    }
    qWarning("download of %s failed", qUtf8Printable(name));
    failed_names.append(name);
}

void download_view::select_file(QListWidgetItem *item)
{
    if (!item)
        return;
    const QString local = save_folder() + QLatin1Char('/') + QUrl(item->text()).fileName();
    // A file that is already there is shown at its own size, without a transfer.
    if (QFileInfo::exists(local)) {
        show_picture(local, false);
        return;
    }
    // This downloads the whole selection, not only the clicked row, then shows the picture scaled
    // to the preview once every file is done.
    download(selected_paths(), [this, local] { show_picture(local, true); });
}

void download_view::show_picture(const QString &path, bool scaled)
{
    const QPixmap picture(path);
    // A recording, or a file that did not arrive, is not a picture, so the preview is cleared.
    if (picture.isNull()) {
        preview->clear();
        return;
    }
    preview->setPixmap(scaled ? picture.scaled(preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              : picture);
}

bool download_view::is_small(const QSize &view, const QSize &parent)
{
    // A layout tile is exactly a fifth of the area, so a fifth counts as small.
    return view.width() <= parent.width() / 5 && view.height() <= parent.height() / 5;
}

void download_view::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x12, 0x19, 0x22));
}

void download_view::resizeEvent(QResizeEvent *event)
{
    basic_view::resizeEvent(event);
    lay_out();
    place_corner_buttons();
}

void download_view::lay_out()
{
    const int w = width();
    const int h = height();
    // Example: w 900 gives third 300, the list at x 6 and the preview at x 306, both 288 wide, and
    // the controls at x 606 with cw 258.
    const int third = w / 3;
    const int gap = 6;
    file_list->setGeometry(gap, gap, third - 2 * gap, h - 2 * gap);
    preview->setGeometry(third + gap, gap, third - 2 * gap, h - 2 * gap);

    const QWidget *reference = area ? static_cast<QWidget *>(area) : parentWidget();
    // With neither an area nor a parent, the view never counts as small.
    const bool small = reference && is_small(size(), reference->size());
    const QList<QWidget *> controls{save_label, save_combo,    choose_button,  type_combo,
                                    start_label, start_edit,   end_label,      end_edit,
                                    download_button, refresh_button};
    for (QWidget *control : controls)
        control->setVisible(!small);
    if (small) {
        progress->hide();
        progress_text->hide();
        return;
    }

    // Controls column: the right third, clear of the two corner buttons.
    const int x = 2 * third + gap;
    const int cw = w - x - 30 - gap;
    const int row = 26;
    int y = gap;
    save_label->setGeometry(x, y, cw, row);
    y += row;
    // The combo box is 34 narrower so the 30-wide button sits 4 pixels to its right.
    save_combo->setGeometry(x, y, cw - 34, row);
    choose_button->setGeometry(x + cw - 30, y, 30, row);
    y += row + gap;
    type_combo->setGeometry(x, y, cw, row);
    y += row + gap;
    start_label->setGeometry(x, y, cw, row);
    y += row;
    start_edit->setGeometry(x, y, cw, row);
    y += row + gap;
    end_label->setGeometry(x, y, cw, row);
    y += row;
    end_edit->setGeometry(x, y, cw, row);
    y += row + 2 * gap;
    // The two buttons share cw less one gap; with cw 258 each is 126 wide and refresh starts 132
    // to the right.
    download_button->setGeometry(x, y, (cw - gap) / 2, row + 4);
    refresh_button->setGeometry(x + (cw + gap) / 2, y, (cw - gap) / 2, row + 4);
    y += row + 4 + 2 * gap;
    progress->setGeometry(x, y, cw, 18);
    y += 18 + gap;
    progress_text->setGeometry(x, y, cw, 3 * row);
}
