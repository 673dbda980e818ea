/*
 * Drives upload_dialog, with its upload_thread, against a password-protected simulated platform by
 * filling its fields and clicking its buttons, the way an operator would. Tests check the
 * simulator's login record and open sessions, the device tree model, the result table, the values
 * written to the ini file, and every log message, which a message handler captures. init deletes
 * the queue file so that no leftover queue makes the dialog ask about an interrupted upload. Only
 * the last test writes one on purpose. The TLS test generates certificates and names their
 * authority in the CAFILE setting for as long as it runs.
 */
#include "app_settings.h"
#include "platform_fixture.h"
#include "resource_locator.h"
#include "upload_dialog.h"
#include "upload_thread.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

// The upload page against the simulator's platform: logins, the device tree, choosing the target,
// batch upload with its result table, the settings it keeps (and the one it never keeps).
namespace
{
const QString address = QStringLiteral("127.0.8.40");
// Distinctive enough that searching the ini file, queue file and log for it cannot match by
// chance.
const QString password = QStringLiteral("Pw-9f3kQ!");

// Every message text since the last clear, used to prove the password is never logged.
QStringList captured_log;
QtMessageHandler previous_handler = nullptr;
// Forwards to the previous handler unconditionally, so it must only be installed after
// initTestCase has stored that handler.
void capture(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    captured_log << text;
    previous_handler(type, context, text);
}

// A file that cannot be opened reads as empty, so the password checks also pass when the file does
// not exist.
QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

platform_options with_password()
{
    platform_options options;
    options.password = password;
    return options;
}

// The port is taken from the simulator's options so the login goes to the running simulator. The
// user name is "admin" and the epid is "system".
void fill_login(upload_dialog &page, const platform_sim &sim)
{
    page.lineEdit_ip->setText(sim.options.address);
    page.lineEdit_port->setText(QString::number(sim.options.port));
    page.lineEdit_name->setText(QStringLiteral("admin"));
    page.lineEdit_epid->setText(QStringLiteral("system"));
    page.lineEdit_password->setText(password);
}

// Looks for an exact name match in column 0 and returns column 1 of that row. The "<no row>"
// sentinel lets tests assert that a file got no row at all.
QString result_of(const upload_dialog &page, const QString &name)
{
    for (int row = 0; row < page.result_model->rowCount(); ++row)
        if (page.result_model->index(row, 0).data().toString() == name)
            return page.result_model->index(row, 1).data().toString();
    return QStringLiteral("<no row>");
}
} // namespace

class test_upload_dialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Gives QStandardPaths the application name, so application-specific data paths are built
        // from it.
        QCoreApplication::setApplicationName(QStringLiteral("tervane"));
        // The style sheet is loaded so the screenshot saved later shows the styled page.
        qApp->setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));
        previous_handler = qInstallMessageHandler(capture);
    }

    void init() { QFile::remove(upload_thread::queue_file_path()); }

    void login_builds_the_tree_direct_and_through_the_gate()
    {
        platform_sim sim(address, 9866, with_password());
        QVERIFY(sim.started);
        upload_thread worker;
        upload_dialog page(&worker);
        page.show();
        // Cross-domain login is on by default, so the first login goes through the gateway.
        QVERIFY(page.checkBox_cross->isChecked());
        fill_login(page, sim);

        page.pushButton_login->click();
        QCOMPARE(sim.server.logins(), QStringList{"gateway admin"});
        QVERIFY(page.session());
        // A successful login also starts the worker thread.
        QVERIFY(worker.isRunning());
        // 130 units in two pages, then the two sub-domains with their units.
        QCOMPARE(page.device_model->rowCount(), 132);
        // Units are labelled "name(code)". Rows 0 to 129 are the 130 units; rows 130 and 131 are
        // the sub-domains.
        QCOMPARE(page.device_model->item(0)->text(), QStringLiteral("unit 1(PU00001)"));
        QCOMPARE(page.device_model->item(129)->text(), QStringLiteral("unit 130(PU00130)"));
        QStandardItem *east = page.device_model->item(130);
        QCOMPARE(east->text(), QStringLiteral("east"));
        QCOMPARE(east->rowCount(), 3);
        QCOMPARE(east->child(2)->text(), QStringLiteral("east unit 3(east-PU03)"));
        QStandardItem *unit = page.device_model->item(0);
        // Each unit has two children. The first is the storage, and the second is what the batch
        // test calls its camera.
        QCOMPARE(unit->rowCount(), 2);
        QCOMPARE(unit->child(0)->text(), QStringLiteral("storage [SC]"));

        // Logging in again ends the first session first.
        page.checkBox_cross->setChecked(false);
        page.pushButton_login->click();
        QCOMPARE(sim.server.logins(), (QStringList{"gateway admin", "direct admin"}));
        // Only one session is open, so the first session was closed before the second login.
        QCOMPARE(sim.server.open_sessions(), 1);
        QCOMPARE(page.device_model->rowCount(), 132);

        // Exit closes the session, empties the tree and leaves no busy cursor set.
        page.pushButton_exit->click();
        QVERIFY(!page.session());
        QCOMPARE(page.device_model->rowCount(), 0);
        QCOMPARE(sim.server.open_sessions(), 0);
        QVERIFY(!QApplication::overrideCursor());
    }

    void wrong_password_and_no_server()
    {
        platform_sim sim(address, 9866, with_password());
        QVERIFY(sim.started);
        upload_thread worker;
        upload_dialog page(&worker);
        fill_login(page, sim);
        page.lineEdit_password->setText(QStringLiteral("nope"));
        page.pushButton_login->click();
        QVERIFY(!page.session());
        QCOMPARE(page.device_model->rowCount(), 0);
        // A refused login leaves no session and no tree, and puts the platform's code in the
        // status label.
        QVERIFY2(page.label_status->text().contains(QLatin1String("28930")), qPrintable(page.label_status->text()));

        // Port 9, where the simulator is not listening. The busy cursor must also be released on
        // this failure path.
        page.lineEdit_port->setText(QStringLiteral("9"));
        page.pushButton_login->click();
        QVERIFY(!page.session());
        QVERIFY(!QApplication::overrideCursor());
    }

    // Fields are kept as they change; the password is neither kept nor logged.
    void settings_kept_password_never()
    {
        platform_sim sim(address, 9866, with_password());
        QVERIFY(sim.started);
        captured_log.clear();
        {
            upload_thread worker;
            upload_dialog page(&worker);
            fill_login(page, sim);
            // A non-ASCII path checks that the setting round-trips as Unicode.
            page.lineEdit_savepath->setText(QStringLiteral("/photos/今天"));
            page.checkBox_upload->click();
            page.pushButton_login->click();
            QVERIFY(page.session());
            QCOMPARE(read_setting(ip_ini_path(), "/UPLOADSERVER/SERVERIP").toString(), address);
            QCOMPARE(read_setting(ip_ini_path(), "/UPLOADSERVER/SERVERPORT").toString(), QStringLiteral("9866"));
            QCOMPARE(read_setting(ip_ini_path(), "/UPLOADSERVER/SERVERNAME").toString(), QStringLiteral("admin"));
            QCOMPARE(read_setting(ip_ini_path(), "/UPLOADSERVER/SERVEREPID").toString(), QStringLiteral("system"));
            QCOMPARE(read_setting(ip_ini_path(), "/UPLOADSERVER/SERVERSAVEPATH").toString(),
                     QStringLiteral("/photos/今天"));
            // The expected value follows the checkbox's state after the click, so the test does
            // not depend on its default.
            QCOMPARE(read_setting(ip_ini_path(), "/UPLOADSERVER/IFUPLOAD").toString(),
                     page.checkBox_upload->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
        }
        QVERIFY(!read_file(ip_ini_path()).contains(password.toUtf8()));
        QVERIFY(!read_file(upload_thread::queue_file_path()).contains(password.toUtf8()));
        for (const QString &line : qAsConst(captured_log))
            QVERIFY2(!line.contains(password), qPrintable(line));
        // The login result is logged, but without the password.
        QVERIFY(captured_log.join('\n').contains(QLatin1String("login res 0")));
    }

    void batch_upload_fills_the_result_table()
    {
        platform_sim sim(address, 9866, with_password());
        QVERIFY(sim.started);
        QTemporaryDir folder;
        // notes.txt is not an image and must get no row and no upload.
        const QStringList names{"1.jpg", "11.jpg", "b.png", "notes.txt"};
        for (const QString &name : names) {
            QFile file(folder.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // 1200 bytes of one letter chosen by name length: "1.jpg" (5) gives 'f', "11.jpg" (6)
            // gives 'g', and "notes.txt" (9) gives 'j'.
            file.write(QByteArray(1200, char('a' + name.size())));
        }
        upload_thread worker;
        // Shortens the pause before the stream is stopped to 100 ms so three uploads finish
        // quickly.
        worker.pacing.final_ms = 100;
        upload_dialog page(&worker);
        page.resize(1100, 560);
        page.show();
        fill_login(page, sim);
        // The save path is also the folder the batch is taken from.
        page.lineEdit_savepath->setText(folder.path());
        page.pushButton_login->click();
        QStandardItem *storage = page.device_model->item(0)->child(0);
        // The storage row has to be expanded and shown, or it has no visual rect to click.
        page.treeView_device->expand(page.device_model->item(0)->index());
        // The unit itself and its camera take no photos: the target stays unset.
        page.on_device_selected(page.device_model->item(0)->index());
        page.on_device_selected(page.device_model->item(0)->child(1)->index());
        QVERIFY(!page.target());
        // A real mouse click at the centre of the storage row, which selects it as the target.
        QTest::mouseClick(page.treeView_device->viewport(), Qt::LeftButton, {},
                          page.treeView_device->visualRect(storage->index()).center());
        // The tree keeps each storage handle as a quintptr under Qt::UserRole + 1.
        QCOMPARE(page.target(), reinterpret_cast<C7HANDLE>(storage->data(Qt::UserRole + 1).value<quintptr>()));

        QSignalSpy counters(&worker, &upload_thread::updateUploadProgress);
        page.pushButton_startupload->click();
        // Rows are added as soon as the upload starts, one for each image file.
        QCOMPARE(page.result_model->rowCount(), 3);
        QCOMPARE(result_of(page, "notes.txt"), QStringLiteral("<no row>"));
        QTRY_VERIFY_WITH_TIMEOUT(worker.queued().isEmpty(), 30000);
        // QTRY is used because the row is updated when a progress signal arrives, which can be
        // after the queue empties.
        QTRY_COMPARE(result_of(page, "1.jpg"), QStringLiteral("100"));
        QCOMPARE(result_of(page, "11.jpg"), QStringLiteral("100"));
        QCOMPARE(result_of(page, "b.png"), QStringLiteral("100"));
        QCOMPARE(sim.server.stored_files().size(), 3);
        // The last counter report is 3 done out of 3.
        QCOMPARE(counters.last(), (QList<QVariant>{3, 3}));

        // A result belongs to the row of exactly that file name.
        page.on_upload_progress(folder.filePath("11.jpg"), -2);
        QCOMPARE(result_of(page, "11.jpg"), QStringLiteral("-2"));
        QCOMPARE(result_of(page, "1.jpg"), QStringLiteral("100"));
        // Processes pending events so the saved screenshot shows the final table.
        QCoreApplication::processEvents();
        page.grab().save(QStringLiteral(TERVANE_BINARY_DIR "/test-home/upload_page.png"));
    }

    // "https://" in the address and the authority named in the settings: login over TLS, and the
    // operator's photo goes through the upload worker on that session.
    void login_and_upload_over_https()
    {
        test_certificates certificates;
        // The certificates are issued for the address the TLS simulator uses.
        QVERIFY(certificates.make(QStringLiteral("127.0.8.41")));
        platform_options options = with_password();
        options.tls_certificate = certificates.read(QStringLiteral("server.pem"));
        options.tls_key = certificates.read(QStringLiteral("server.key"));
        platform_sim sim(QStringLiteral("127.0.8.41"), 9866, options);
        QVERIFY2(sim.started, qPrintable(sim.server.error_text()));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/CAFILE"), certificates.ca_file());
        // Resets CAFILE to empty whenever the test exits, even on failure, so later tests do not
        // inherit it.
        auto forget_ca = qScopeGuard([] { write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/CAFILE"), QString()); });

        upload_thread worker;
        worker.pacing.final_ms = 100;
        QSignalSpy progress(&worker, &upload_thread::uploadProgress);
        QSignalSpy counters(&worker, &upload_thread::updateUploadProgress);
        upload_dialog page(&worker);
        fill_login(page, sim);
        page.lineEdit_ip->setText(QStringLiteral("https://127.0.8.41"));
        page.pushButton_login->click();
        QVERIFY(page.session());
        QVERIFY(worker.isRunning());
        QCOMPARE(page.device_model->rowCount(), 132);
        // Sets the storage directly through the slot, without clicking.
        page.on_device_selected(page.device_model->item(0)->child(0)->index());
        QVERIFY(page.target());
        QTemporaryDir folder;
        const QString photo = folder.filePath(QStringLiteral("tls.jpg"));
        QFile file(photo);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8000, 't'));
        file.close();
        // Queues the photo on the worker directly, without the dialog's batch.
        worker.slotInsertQueueImgpath(photo);
        QTRY_VERIFY_WITH_TIMEOUT(worker.queued().isEmpty(), 30000);
        QTRY_VERIFY(!progress.isEmpty());
        // The last progress report is the full path with 100.
        QCOMPARE(progress.last(), (QList<QVariant>{photo, 100}));
        // Queued, then sent: 0 of 1, 1 of 1.
        QTRY_COMPARE(counters.size(), 2);
        QCOMPARE(counters.last(), (QList<QVariant>{1, 1}));
        QCOMPARE(sim.server.stored_files().size(), 1);
        QCOMPARE(sim.stored(0), QByteArray(8000, 't'));

        // Another authority named in the settings: the same login is refused. (The system store is
        // tried in the platform client's own test.)
        test_certificates stranger;
        // A second authority issued for the same address. The server's certificate does not chain
        // to it, so the login fails with the code checked below.
        QVERIFY(stranger.make(QStringLiteral("127.0.8.41")));
        write_setting(ip_ini_path(), QStringLiteral("/UPLOADSERVER/CAFILE"), stranger.ca_file());
        page.pushButton_login->click();
        QVERIFY(!page.session());
        QVERIFY2(page.label_status->text().contains(QLatin1String("28702")), qPrintable(page.label_status->text()));
    }

    void interrupted_upload_question_asked_once()
    {
        QFile list(upload_thread::queue_file_path());
        // The data folder may not exist yet in a fresh test home.
        QDir().mkpath(QFileInfo(list).absolutePath());
        QVERIFY(list.open(QIODevice::WriteOnly));
        list.write("/left/over.jpg\n");
        list.close();

        upload_thread worker;
        upload_dialog page(&worker);
        int questions = 0;
        QString title;
        // Polls every 10 ms for a modal message box. When it finds one, it counts it, records its
        // title and text, and answers Yes.
        QTimer answer;
        connect(&answer, &QTimer::timeout, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                ++questions;
                title = box->windowTitle() + " / " + box->text();
                box->button(QMessageBox::Yes)->click();
            }
        });
        answer.start(10);
        // Showing the page is what brings up the question about the leftover queue.
        page.show();
        QTRY_COMPARE(questions, 1);
        QCOMPARE(title, QStringLiteral("WARNING / last upload involuntary interrupt,continue?"));
        // Answering Yes keeps the leftover path queued.
        QCOMPARE(worker.queued(), QStringList{"/left/over.jpg"});
        page.hide();
        // Showing the page a second time must not ask again, even after waiting 200 ms.
        page.show();
        QTest::qWait(200);
        QCOMPARE(questions, 1);
    }
};

// Widgets need a full QApplication, unlike the other two tests.
QTEST_MAIN(test_upload_dialog)
#include "test_upload_dialog.moc"
