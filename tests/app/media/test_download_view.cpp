/*
 * Runs download_view against simulated cameras on loopback addresses. camera_peer serves a card
 * from media_store over HTTP; for the B4700, ftp_card copies that card's photos into a temporary
 * folder served by a pyftpdlib process. Each test points camera_settings at a peer, sets the
 * card's two days with cover_the_card, calls refresh_list, then downloads and compares the files
 * byte for byte with camera_peer::body. The save folder comes from /SAVE_PATH in the ip ini and
 * camera_type is a global; init resets both before every test, and the tests that change them rely
 * on that.
 */
#include "app_settings.h"
#include "download_view.h"
#include "global_state.h"
#include "resource_locator.h"

#include "gimbal_state.h"
#include "http_camera_server.h"
#include "media_store.h"

#include <varnak/camera_settings.h>
#include <varnak/device_codes.h>

#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTemporaryDir>
#include <QtTest>

// The download view against the simulator's camera and its memory card: both search paths, the
// downloads (HTTP, and FTP off the window's thread for the B4700), the preview and the layout.
namespace
{
// Each role gets its own loopback address. Nothing is started on nothing_address, so connections
// there fail.
const QString camera_address = QStringLiteral("127.0.8.50");
const QString b4700_address = QStringLiteral("127.0.8.51");
const QString nothing_address = QStringLiteral("127.0.8.52");

// Run with python3 -c, it serves root to anonymous users on port 21 of the given address, with
// passive ports 30400–30499.
const char pyftpd_script[] = R"(
import sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer
address, root = sys.argv[1], sys.argv[2]
authorizer = DummyAuthorizer()
authorizer.add_anonymous(root)
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = range(30400, 30500)
# A slow card: each photo takes a second or two, so the transfers clearly overlap the window's work.
dtp = ThrottledDTPHandler
dtp.write_limit = 2048
handler.dtp_handler = dtp
FTPServer((address, 21), handler).serve_forever()
)";

struct camera_peer
{
    // state and store are declared before server, so they exist when their addresses are handed to
    // it and are destroyed after it.
    camera_peer(const QString &address, int type)
        : server(&state, &store)
    {
        // The tests' counts, four photos and two videos over the two days, come from these default
        // items.
        store.add_default_items();
        http_camera_options options;
        options.address = address;
        options.ports = {80, 8080};
        options.camera_type = type;
        // Tests check started and stop if the server could not start.
        started = server.start(options);
    }
    // The reference bytes: the whole item read from offset 0, used to check every download.
    QByteArray body(const QString &path) const { return store.read(path, 0, store.size_of(path)); }

    gimbal_state state;
    media_store store;
    http_camera_server server;
    bool started = false;
};

// pyftpdlib on the B4700's address serving the photos of the card; `left_out` is not put on it, so
// the camera refuses that one (550).
struct ftp_card
{
    QTemporaryDir root;
    QProcess process;

    bool start(camera_peer &peer, const QString &left_out = QString())
    {
        // Photos dated from 2020-01-01 up to 2020-01-03, which covers both days on the card.
        for (const media_item &item : peer.store.find(QStringLiteral("jpg"), QDateTime(QDate(2020, 1, 1), QTime()),
                                                      QDateTime(QDate(2020, 1, 3), QTime()))) {
            // Matched by path suffix, so a bare file name leaves out just that file.
            if (!left_out.isEmpty() && item.path.endsWith(left_out))
                continue;
            // Item paths begin with a slash (e.g. /mnt/sd/...), so each copy keeps the card's path
            // under root and the FTP paths match the listed ones.
            const QString path = root.path() + item.path;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly))
                return false;
            file.write(peer.body(item.path));
        }
        // The server's stderr shows up in the test output.
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {QStringLiteral("-c"), QString::fromLatin1(pyftpd_script), b4700_address, root.path()});
        if (!process.waitForStarted())
            return false;
        QElapsedTimer waited;
        waited.start();
        // The process having started does not mean the server is listening. Port 21 is polled for
        // up to 10 s, about every 300 ms: a 200 ms connect wait plus a 100 ms sleep.
        while (waited.elapsed() < 10000) {
            QTcpSocket probe;
            probe.connectToHost(b4700_address, 21);
            if (probe.waitForConnected(200))
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    ~ftp_card()
    {
        // serve_forever never returns, so the process is killed, then reaped for up to 5 s before
        // root is removed.
        process.kill();
        process.waitForFinished(5000);
    }
};

QByteArray read_file(const QString &path)
{
    QFile file(path);
    // A missing file compares as "<missing>" rather than as empty bytes, so a failure shows the
    // cause.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

QStringList texts(const QListWidget *list)
{
    QStringList all;
    for (int i = 0; i < list->count(); ++i)
        all << list->item(i)->text();
    return all;
}

// The two days the simulator's card holds.
void cover_the_card(download_view &view)
{
    view.start_edit->setDateTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    view.end_edit->setDateTime(QDateTime(QDate(2020, 1, 2), QTime(23, 59, 59)));
}

void double_click(QListWidget *list, int row)
{
    // The click makes the row current first; the double click at the same point then opens it.
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}
} // namespace

class test_download_view : public QObject
{
    Q_OBJECT

private:
    // Shared by all tests. A test that sets another folder calls use_save_dir before it ends.
    QTemporaryDir save_dir;

    void use_save_dir() { write_setting(ip_ini_path(), QStringLiteral("/SAVE_PATH"), save_dir.path()); }

private Q_SLOTS:
    // Set once for the whole run.
    void initTestCase()
    {
        // As in the program, so the screenshots show what the operator sees.
        qApp->setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));
    }

    void init()
    {
        // The B4700 tests set the global camera_type, so it goes back to single before every test.
        camera_type = camera_type_single;
        use_save_dir();
    }

    void missing_save_folder_replaced_by_working_directory_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted folder") << true;
        QTest::newRow("not set") << false;
    }

    void missing_save_folder_replaced_by_working_directory()
    {
        QFETCH(bool, deleted);
        QString gone;
        {
            // The folder is deleted when the block ends, leaving a path that no longer exists.
            QTemporaryDir temporary;
            gone = temporary.path();
        }
        write_setting(ip_ini_path(), QStringLiteral("/SAVE_PATH"), deleted ? gone : QString());
        QMdiArea area;
        download_view view(&area, nullptr);
        // In both rows the view falls back to the working directory and writes it back into the
        // setting.
        QCOMPARE(view.save_folder(), QDir::currentPath());
        QCOMPARE(read_setting(ip_ini_path(), QStringLiteral("/SAVE_PATH")).toString(), QDir::currentPath());

        use_save_dir();
        download_view kept(&area, nullptr);
        // An existing folder is kept as it is.
        QCOMPARE(kept.save_folder(), save_dir.path());
    }

    void find_sequence_lists_and_file_type_switch_searches_again()
    {
        camera_peer peer(camera_address, camera_type_single);
        QVERIFY2(peer.started, qPrintable(peer.server.error_text()));
        camera_settings camera(camera_address, QStringLiteral("8080"));
        QMdiArea area;
        download_view view(&area, &camera);
        cover_the_card(view);

        // Four photos are expected for these two days.
        view.refresh_list();
        const QStringList photos = texts(view.file_list);
        QCOMPARE(photos.size(), 4);
        QCOMPARE(photos.first(), QStringLiteral("/mnt/sd/2020-01-01/001/jpg/10.00.00[M][0@0][0].jpg"));
        // The HTTP search must have asked for channel 2.
        QVERIFY(peer.server.answered_targets().join('\n').contains("condition.Channel=2"));

        // Index 1 lists videos. The list is checked right after the change, so the new search runs
        // before setCurrentIndex returns.
        view.type_combo->setCurrentIndex(1);
        QCOMPARE(texts(view.file_list),
                 (QStringList{"/mnt/sd/2020-01-01/001/dav/11.00.00-11.05.00[R][0@0][0].mp4",
                              "/mnt/sd/2020-01-02/001/dav/09.00.00-09.10.00[R][0@0][0].mp4"}));
        view.type_combo->setCurrentIndex(0);
        QCOMPARE(texts(view.file_list), photos);
    }

    void no_camera_gives_an_empty_list()
    {
        camera_settings camera(nothing_address, QStringLiteral("8080"));
        QMdiArea area;
        download_view view(&area, &camera);
        // The leftover item must be cleared even when the search fails.
        view.file_list->addItem(QStringLiteral("/left/over.jpg"));
        // -1 means no connection could be made to that address.
        QCOMPARE(camera.create_handle(), -1);
        view.refresh_list();
        QCOMPARE(view.file_list->count(), 0);
    }

    void http_download_is_byte_identical_and_preview_shows_the_photo()
    {
        camera_peer peer(camera_address, camera_type_single);
        QVERIFY(peer.started);
        camera_settings camera(camera_address, QStringLiteral("8080"));
        QMdiArea area;
        area.resize(1500, 1000);
        area.show();
        download_view view(&area, &camera);
        // The view is opened and given a real size, so the preview has a size the checks can use.
        view.open();
        view.setGeometry(0, 0, 1200, 800);
        cover_the_card(view);
        view.refresh_list();
        QCOMPARE(view.file_list->count(), 4);

        view.file_list->item(0)->setSelected(true);
        view.file_list->item(3)->setSelected(true);
        // For HTTP the click returns only after the files are written, so they are read right
        // away.
        view.download_button->click();
        for (int row : {0, 3}) {
            const QString remote = view.file_list->item(row)->text();
            // Files are saved under the last path segment only, e.g. 10.00.00[M][0@0][0].jpg in
            // the save folder.
            QCOMPARE(read_file(save_dir.filePath(remote.section('/', -1))), peer.body(remote));
        }

        // Not downloaded yet: fetched first, then shown scaled to the preview.
        view.file_list->clearSelection();
        const QString remote = view.file_list->item(1)->text();
        const QString local = save_dir.filePath(remote.section('/', -1));
        QVERIFY(!QFile::exists(local));
        // Row 1 was not downloaded, so the double click fetches it first.
        double_click(view.file_list, 1);
        QCOMPARE(read_file(local), peer.body(remote));
        QVERIFY(!view.preview->pixmap(Qt::ReturnByValue).isNull());
        const QImage shown = view.preview->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(shown.size(), view.preview->size());
        const QImage expected =
            QImage(local).scaled(view.preview->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // One probe point is compared with a smooth scale of the file. A difference under 8 per
        // channel allows for scaling differences.
        const QPoint probe(shown.width() / 3, shown.height() / 2);
        const QColor got = shown.pixelColor(probe);
        const QColor want = expected.pixelColor(probe);
        QVERIFY2(qAbs(got.red() - want.red()) < 8 && qAbs(got.green() - want.green()) < 8
                     && qAbs(got.blue() - want.blue()) < 8,
                 qPrintable(got.name() + " vs " + want.name()));
        view.grab().save(QStringLiteral(TERVANE_BINARY_DIR "/test-home/download_view.png"));

        // Already there: shown as it is.
        double_click(view.file_list, 1);
        // The file now exists, so it is shown unscaled: 320×240 is the photo's own size.
        const QImage unscaled = view.preview->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(unscaled.size(), QSize(320, 240));
        // The file is converted to the pixmap's format before the pixels are compared.
        QCOMPARE(unscaled.pixel(40, 30), QImage(local).convertToFormat(unscaled.format()).pixel(40, 30));
    }

    void b4700_search_and_ftp_download_off_the_window_thread()
    {
        camera_peer peer(b4700_address, camera_type_b4700);
        QVERIFY(peer.started);
        ftp_card ftp;
        QVERIFY(ftp.start(peer));

        camera_type = camera_type_b4700;
        camera_settings camera(b4700_address, QStringLiteral("8080"));
        QMdiArea area;
        area.resize(1500, 1000);
        area.show();
        download_view view(&area, &camera);
        view.open();
        view.setGeometry(0, 0, 1200, 800);
        cover_the_card(view);
        view.refresh_list();
        QCOMPARE(view.file_list->count(), 4);
        // B4700 searches go through action=searchPhoto and not through mediaFileFind.
        QVERIFY(peer.server.answered_targets().join('\n').contains("action=searchPhoto"));
        QVERIFY(!peer.server.answered_targets().join('\n').contains("mediaFileFind"));

        view.file_list->selectAll();
        QSignalSpy finished(&view, &download_view::downloads_finished);
        // Counts 20 ms timer ticks on the window's thread while the transfers run; the timer only
        // ticks while that thread's event loop runs.
        int ticks = 0;
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
        ticker.start(20);
        view.download_button->click();
        QVERIFY2(view.downloading(), "the click returns while the transfers run");
        QVERIFY(view.progress->isVisible());
        QVERIFY(!view.download_button->isEnabled());
        // Lets the progress bar paint before the screenshot.
        QTest::qWait(400);
        view.grab().save(QStringLiteral(TERVANE_BINARY_DIR "/test-home/download_view_b4700.png"));
        // The signal may already have come during qWait, so the spy is checked before waiting up
        // to 60 s.
        QVERIFY(!finished.isEmpty() || finished.wait(60000));
        // With the server throttled to 2048 bytes/s the transfers take seconds. At least 50 ticks,
        // about 1 s, shows the window kept handling events meanwhile.
        QVERIFY2(ticks >= 50, qPrintable(QString::number(ticks)));
        // One step per file: 4 selected and 4 done.
        QCOMPARE(view.progress->value(), 4);
        QCOMPARE(view.progress_text->text(), QStringLiteral("4 file(s) downloaded"));
        QVERIFY(view.download_button->isEnabled());
        for (const QString &remote : texts(view.file_list))
            QCOMPARE(read_file(save_dir.filePath(remote.section('/', -1))), peer.body(remote));
    }

    // One file of three is refused (HTTP: the card breaks off half-way; B4700 FTP: the camera does
    // not have it). The view counts what arrived and names what did not, and the folder holds the
    // two whole files and nothing of the third, not even its side file.
    void refused_file_is_named_and_leaves_nothing_data()
    {
        QTest::addColumn<bool>("b4700");
        QTest::newRow("http") << false;
        QTest::newRow("b4700 ftp") << true;
    }

    void refused_file_is_named_and_leaves_nothing()
    {
        QFETCH(bool, b4700);
        QTemporaryDir folder;
        // A fresh folder for each row, so the listing below sees only this test's files.
        write_setting(ip_ini_path(), QStringLiteral("/SAVE_PATH"), folder.path());
        const QString address = b4700 ? b4700_address : camera_address;
        camera_peer peer(address, b4700 ? camera_type_b4700 : camera_type_single);
        QVERIFY(peer.started);
        camera_type = b4700 ? camera_type_b4700 : camera_type_single;
        camera_settings camera(address, QStringLiteral("8080"));
        QMdiArea area;
        area.resize(1500, 1000);
        area.show();
        download_view view(&area, &camera);
        view.open();
        view.setGeometry(0, 0, 1200, 800);
        cover_the_card(view);
        view.refresh_list();
        QCOMPARE(view.file_list->count(), 4);
        // Row 1's file name is refused; rows 0 and 2 must arrive.
        const QString refused = view.file_list->item(1)->text().section('/', -1);

        // The FTP card is built after the listing, which comes from HTTP. left_out keeps the
        // refused file off the card.
        ftp_card ftp;
        if (b4700)
            QVERIFY(ftp.start(peer, refused));
        else
            peer.server.set_refused_file(refused);

        for (int row : {0, 1, 2})
            view.file_list->item(row)->setSelected(true);
        QSignalSpy finished(&view, &download_view::downloads_finished);
        view.download_button->click();
        QVERIFY(!finished.isEmpty() || finished.wait(60000));
        // Counts are of the selected files, 2 of 3, followed by the refused name.
        QCOMPARE(view.progress_text->text(), QStringLiteral("2 of 3 downloaded; failed: ") + refused);
        QVERIFY(view.progress_text->isVisible());
        view.grab().save(QStringLiteral(TERVANE_BINARY_DIR "/test-home/download_view_refused_%1.png")
                             .arg(b4700 ? "ftp" : "http"));

        QStringList expected;
        for (int row : {0, 2})
            expected << view.file_list->item(row)->text().section('/', -1);
        expected.sort();
        // Exactly the two whole files, sorted by name; any partial or side file of the refused one
        // would add an entry.
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files, QDir::Name), expected);
        for (int row : {0, 2}) {
            const QString remote = view.file_list->item(row)->text();
            QCOMPARE(read_file(folder.filePath(remote.section('/', -1))), peer.body(remote));
        }
        // Restores the shared save folder for later tests.
        use_save_dir();
    }

    void thirds_layout_and_small_view()
    {
        QMdiArea area;
        area.resize(1500, 1000);
        area.show();
        download_view view(&area, nullptr);
        view.open();
        for (const QSize size : {QSize(1200, 800), QSize(900, 450)}) {
            view.setFixedSize(size);
            QCoreApplication::processEvents();
            // At 1200 wide the third is 400: the list ends before 400, the preview lies within
            // 400–799, and the controls start at 800 or later.
            const int third = size.width() / 3;
            const QRect list = view.file_list->geometry();
            const QRect preview = view.preview->geometry();
            QVERIFY2(list.left() >= 0 && list.right() < third, qPrintable(QString::number(list.right())));
            QVERIFY(preview.left() >= third && preview.right() < 2 * third);
            for (QWidget *control : {static_cast<QWidget *>(view.save_combo), static_cast<QWidget *>(view.type_combo),
                                     static_cast<QWidget *>(view.start_edit), static_cast<QWidget *>(view.end_edit),
                                     static_cast<QWidget *>(view.download_button),
                                     static_cast<QWidget *>(view.refresh_button)}) {
                QVERIFY(control->isVisible());
                QVERIFY2(control->geometry().left() >= 2 * third && control->geometry().right() < size.width(),
                         qPrintable(control->metaObject()->className()));
            }
        }
        // A tile of the layout (a fifth of the area each way) has no room for the controls.
        view.setFixedSize(300, 200);
        // 300 is a fifth of the 1500-wide area: the controls are hidden while the list and preview
        // stay.
        QCoreApplication::processEvents();
        for (QWidget *control : {static_cast<QWidget *>(view.save_label), static_cast<QWidget *>(view.choose_button),
                                 static_cast<QWidget *>(view.type_combo), static_cast<QWidget *>(view.download_button)})
            QVERIFY(!control->isVisible());
        QVERIFY(view.file_list->isVisible());
        // The preview still starts at a third of 300 or later.
        QCOMPARE(view.preview->geometry().left() >= 100, true);
        view.setFixedSize(301, 200); // wider than a fifth: controls back
        QCoreApplication::processEvents();
        // One pixel wider brings the controls back.
        QVERIFY(view.download_button->isVisible());
    }
};

// QTEST_MAIN builds a QApplication for the widgets. The moc include is needed because Q_OBJECT is
// declared in this .cpp.
QTEST_MAIN(test_download_view)
#include "test_download_view.moc"
