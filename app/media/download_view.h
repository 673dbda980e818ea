#pragma once

#include "basic_view.h"

#include <QStringList>

#include <functional>

class QComboBox;
class QDateTimeEdit;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QThread;
class QTimer;
class camera_settings;

// The "download interface" sub-window (view id 2): lists the photos or videos the camera stored
// between two times, downloads the selected ones into the save folder and previews a photo. The
// B4700 camera has a search of its own and hands its photos out over FTP; those transfers run on a
// thread of their own with progress shown here, so the window keeps working meanwhile. Every other
// camera goes through the media-file-find sequence and its HTTP downloads, which show their own
// progress dialog.
class download_view : public basic_view
{
    Q_OBJECT

public:
    download_view(QMdiArea *area, camera_settings *camera);
    ~download_view() override;

    void retranslate() override;

    // The folder downloads go to (combo item 0).
    QString save_folder() const;
    bool downloading() const { return ftp_thread != nullptr; }
    // True when the view is too small for its controls (a tile of the layout).
    static bool is_small(const QSize &view, const QSize &parent);

    QLabel *save_label = nullptr;
    QComboBox *save_combo = nullptr;
    QPushButton *choose_button = nullptr;
    QComboBox *type_combo = nullptr;
    QLabel *start_label = nullptr;
    QDateTimeEdit *start_edit = nullptr;
    QLabel *end_label = nullptr;
    QDateTimeEdit *end_edit = nullptr;
    QListWidget *file_list = nullptr;
    QLabel *preview = nullptr;
    QPushButton *download_button = nullptr;
    QPushButton *refresh_button = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *progress_text = nullptr;

Q_SIGNALS:
    void update_view();
    // The downloads started by the last request have ended (progress_text tells how many arrived
    // and which failed).
    void downloads_finished();

public Q_SLOTS:
    void save_path_slot();
    void refresh_list();
    void on_format_select(int index);
    void download_file_slot();
    void select_file(QListWidgetItem *item);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool is_b4700() const;
    QStringList selected_paths() const;
    // Downloads `paths` in order; `then` runs in this thread once every transfer has ended.
    void download(const QStringList &paths, const std::function<void()> &then);
    void show_picture(const QString &path, bool scaled);
    void ftp_progress(int done, int total, const QString &current);
    void count_result(const QString &remote, bool ok);
    void lay_out();

    camera_settings *camera = nullptr;
    QString type = QStringLiteral("jpg");
    QThread *ftp_thread = nullptr;
    QTimer *ftp_watch = nullptr;
    QString ftp_current_file;
    int ftp_done = 0;
    int ftp_total = 0;
    int arrived = 0;           // transfers of the last request that ended with the whole file
    QStringList failed_names;  // file names of those that did not, in order
};
