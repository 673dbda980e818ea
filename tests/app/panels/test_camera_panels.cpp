/*
 * Starts two simulated HTTP cameras on loopback addresses and connects a B4700_settings and a
 * camera_settings client to them. Each client is wrapped in its panel, tab_b4700 or tab_pellam.
 * The cases drive the panels' combos, buttons and refreshes, then read back through camera_peer
 * the authenticated request targets each server received. This lets them compare exact command
 * lists and their order. Most cases share the servers and panels built in initTestCase and leave
 * combos and camera settings changed, so each case first sets what it depends on. The
 * silent-camera case and the screenshots build their own panels, and the screenshots restore style
 * and language at the end.
 */
#include "panel_test_support.h"

#include "attr_B4700.h"
#include "attr_window.h"
#include "gimbal_state.h"
#include "dialog_answerer.h"
#include "http_camera_server.h"
#include "settings_B4700.h"
#include "tab_b4700.h"
#include "tab_pellam.h"

#include <varnak/B4700_settings.h>
#include <varnak/camera_settings.h>
#include <varnak/device_codes.h>

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <iterator>
#include <memory>

// The two camera attribute panels against the simulator's camera: what each selection puts on the
// wire, what a refresh reads and shows, the memory-card poll, and how they look over a live picture.
namespace {

// Each simulated device gets its own loopback address on the shared camera_port, so each server's
// log holds only its own panel's requests.
const QString b4700_address = QStringLiteral("127.0.5.1");
const QString pellam_address = QStringLiteral("127.0.5.2");
const QString silent_address = QStringLiteral("127.0.5.4");
const quint16 camera_port = 8080;
// Every command target starts with this prefix; with_command and camera_peer::count build and
// match targets with it.
const QString command = QStringLiteral("/cgi-bin/configManager.cgi?action=");
// The two style sheets the card-status button takes: grey once the camera reports status 1, red
// for status 0, as sd_poll shows.
const QString grey_sd = QStringLiteral("background-color: rgb(63, 63, 63);");
const QString red_sd = QStringLiteral("background-color: rgb(255, 0, 0);");

// Owns one http_camera_server and the gimbal_state it is built on; state is declared first, so it
// exists before server takes its address.
struct camera_peer
{
    camera_peer(const QString &address, int camera_type, bool silent = false)
        : server(&state)
    {
        http_camera_options options;
        options.address = address;
        options.ports = {camera_port};
        options.camera_type = camera_type;
        options.silent = silent;
        // A failed start is only recorded here; the creating code reports it through QVERIFY2 with
        // error_text.
        started = server.start(options);
    }

    // Position in the server's request log; passing it to since() later yields just the requests
    // of the steps in between.
    int mark() const { return server.requests().size(); }

    // Request targets the camera accepted since `from` (path and decoded query).
    QStringList since(int from) const
    {
        QStringList targets;
        const QList<http_camera_server::request_record> all = server.requests();
        for (int i = from; i < all.size(); ++i)
            if (all[i].authenticated)
                targets << QUrl::fromPercentEncoding(all[i].target);
        return targets;
    }

    // Counts matches over the whole log, so the value only grows; callers compare it before and
    // after a step.
    int count(const QString &action) const { return since(0).filter(command + action).size(); }

    gimbal_state state;
    http_camera_server server;
    bool started = false;
};

// A selection as the operator makes it: the combo moves from another item to `index`.
void select(QComboBox *box, int index)
{
    {
        // The blocked move goes to a different item (1 when index is 0, otherwise 0). The
        // unblocked move to index therefore always changes the index and emits once. For example,
        // select(box, 0) quietly goes to 1 and then to 0.
        const QSignalBlocker quiet(box);
        box->setCurrentIndex(index == 0 ? 1 : 0);
    }
    box->setCurrentIndex(index);
}

void show_quietly(QComboBox *box, int index)
{
    // Signals are blocked, so the panel sees no selection and sends nothing; cases use this to
    // preset what a refresh must move away from.
    const QSignalBlocker quiet(box);
    box->setCurrentIndex(index);
}

QStringList with_command(const QStringList &actions)
{
    QStringList targets;
    for (const QString &action : actions)
        targets << command + action;
    return targets;
}

QList<bool> enabled_states(attr_B4700 *page)
{
    // Order: shutter, aperture, ISO, exposure compensation, the same order set_enabled_states and
    // the data columns use.
    return {page->shutter_speed_box->isEnabled(), page->aperture_box->isEnabled(), page->iso_box->isEnabled(),
            page->exposure_box->isEnabled()};
}

void set_enabled_states(attr_B4700 *page, const QList<bool> &states)
{
    page->shutter_speed_box->setEnabled(states[0]);
    page->aperture_box->setEnabled(states[1]);
    page->iso_box->setEnabled(states[2]);
    page->exposure_box->setEnabled(states[3]);
}

int registered_timers(QObject *object)
{
    // sd_poll uses this count to see one poll timer while the panel is shown and none while it is
    // hidden.
    return QAbstractEventDispatcher::instance()->registeredTimers(object).size();
}

} // namespace

class test_camera_panels : public QObject
{
    Q_OBJECT

    std::unique_ptr<camera_peer> b4700_peer;
    std::unique_ptr<camera_peer> pellam_peer;
    std::unique_ptr<B4700_settings> b4700_camera;
    std::unique_ptr<camera_settings> pellam_camera;
    // Parentless and hidden until sd_poll shows them, so no card poll runs during the earlier
    // cases.
    std::unique_ptr<tab_b4700> b4700_panel;
    std::unique_ptr<tab_pellam> pellam_panel;

private Q_SLOTS:
    void initTestCase()
    {
        // Every case needs both servers, so a failed bind stops the whole run here.
        b4700_peer = std::make_unique<camera_peer>(b4700_address, camera_type_b4700);
        QVERIFY2(b4700_peer->started, qPrintable(b4700_peer->server.error_text()));
        pellam_peer = std::make_unique<camera_peer>(pellam_address, camera_type_single);
        QVERIFY2(pellam_peer->started, qPrintable(pellam_peer->server.error_text()));
        b4700_camera = std::make_unique<B4700_settings>(b4700_address, QString::number(camera_port));
        pellam_camera = std::make_unique<camera_settings>(pellam_address, QString::number(camera_port));
        b4700_panel = std::make_unique<tab_b4700>(nullptr, b4700_camera.get());
        pellam_panel = std::make_unique<tab_pellam>(nullptr, pellam_camera.get());
        // The card poll runs only while a panel is shown, so both panels must start hidden.
        QVERIFY(!b4700_panel->isVisible());
        QVERIFY(!pellam_panel->isVisible());
    }

    void cleanupTestCase()
    {
        // Panels are released first; the member destructors then release the settings clients and
        // servers they use.
        b4700_panel.reset();
        pellam_panel.reset();
        QTranslator none;
        panel_test::set_language(none, false);
    }

    void b4700_selection_data()
    {
        QTest::addColumn<QString>("combo");
        // An apply_shoot_mode value is applied before the selection to set the combos' enabled
        // states; -1 rows skip it because the combo is on the settings page.
        QTest::addColumn<int>("shoot_mode"); // enabled states to start from; -1 for the settings page
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("shoot mode manual") << "shoot_mode_box" << 0 << 5 << QStringList{"shootMode&mode=5"};
        QTest::newRow("shoot mode intelligent auto") << "shoot_mode_box" << 5 << 0 << QStringList{"shootMode&mode=0"};
        QTest::newRow("shutter 1/4000") << "shutter_speed_box" << 5 << 19 << QStringList{"shutterSpeedMode&mode=19"};
        QTest::newRow("shutter 30s") << "shutter_speed_box" << 4 << 0 << QStringList{"shutterSpeedMode&mode=0"};
        // The aperture code is item + 10: item 0 sends 10, item 22 sends 32.
        QTest::newRow("aperture F2.8") << "aperture_box" << 3 << 0 << QStringList{"apertureMode&mode=10"};
        QTest::newRow("aperture F36.0") << "aperture_box" << 5 << 22 << QStringList{"apertureMode&mode=32"};
        QTest::newRow("iso 16000") << "iso_box" << 2 << 13 << QStringList{"isoMode&mode=13"};
        QTest::newRow("exposure +3.0") << "exposure_box" << 2 << 10 << QStringList{"exposureCompensationMode&mode=10"};
        QTest::newRow("exposure -3.0") << "exposure_box" << 4 << 0 << QStringList{"exposureCompensationMode&mode=0"};
        // In these rows the preset shoot mode leaves the combo disabled; the combo still moves,
        // but nothing is sent.
        QTest::newRow("shutter disabled by aperture priority") << "shutter_speed_box" << 3 << 7 << QStringList{};
        QTest::newRow("aperture disabled by shutter priority") << "aperture_box" << 4 << 3 << QStringList{};
        QTest::newRow("iso disabled by intelligent auto") << "iso_box" << 0 << 3 << QStringList{};
        QTest::newRow("exposure disabled by manual") << "exposure_box" << 5 << 3 << QStringList{};
        // Image size and quality send item + 1: item 0 sends mode=1, item 2 sends mode=3.
        QTest::newRow("image size L") << "image_size_box" << -1 << 0 << QStringList{"setImageSize&mode=1"};
        QTest::newRow("image size S") << "image_size_box" << -1 << 2 << QStringList{"setImageSize&mode=3"};
        QTest::newRow("quality STD") << "image_quality_box" << -1 << 0 << QStringList{"setImageQuality&mode=1"};
        QTest::newRow("quality FINE") << "image_quality_box" << -1 << 1 << QStringList{"setImageQuality&mode=2"};
    }

    void b4700_selection()
    {
        QFETCH(QString, combo);
        QFETCH(int, shoot_mode);
        QFETCH(int, index);
        QFETCH(QStringList, sent);
        if (shoot_mode >= 0)
            b4700_panel->attr_page->apply_shoot_mode(shoot_mode);
        auto *box = b4700_panel->findChild<QComboBox *>(combo);
        QVERIFY(box);
        // The mark is taken after apply_shoot_mode, so only the selection's requests are compared.
        const int mark = b4700_peer->mark();
        select(box, index);
        // The whole list is compared, so an extra, missing or reordered request fails too.
        QCOMPARE(b4700_peer->since(mark), with_command(sent));
        // The combo keeps the choice whether or not it was sent.
        QCOMPARE(box->currentIndex(), index);
    }

    // Formatting asks first ("No" the default); a "No" sends nothing, a "Yes" formats and shows the
    // camera's answer.
    void format_card()
    {
        const int mark = b4700_peer->mark();
        {
            // While this object lives, message boxes get No; its texts and defaults record what
            // each box asked and which button was its default.
            dialog_answerer no(QMessageBox::No);
            Q_EMIT b4700_panel->settings_page->format_button->pressed();
            QCOMPARE(no.texts, QStringList{"Format the camera's card? Every photo and recording on it is lost."});
            QCOMPARE(no.defaults.value(0), QMessageBox::No);
        }
        QCOMPARE(b4700_peer->since(mark), QStringList());
        {
            dialog_answerer yes(QMessageBox::Yes);
            Q_EMIT b4700_panel->settings_page->format_button->pressed();
            // value(1) is the second box: the camera's answer after the confirmation. If fewer
            // boxes appeared, value() yields an empty string and the compare fails.
            QCOMPARE(yes.texts.value(1), QStringLiteral("The camera formatted its card."));
        }
        // The mark dates from before the No, so this list also shows the No sent nothing.
        QCOMPARE(b4700_peer->since(mark), with_command({"formatMedia"}));
        QVERIFY(b4700_panel->settings_page->format_label->isEnabled());
        // The status button only shows; pressing it asks nothing.
        b4700_panel->settings_page->sd_button->click();
        // Still one request in all: the status button sends nothing.
        QCOMPARE(b4700_peer->since(mark).size(), 1);
    }

    void shoot_mode_enables_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QList<bool>>("enabled"); // shutter, aperture, iso, exposure compensation

        // Every row starts from these states; only modes the combo lacks must leave them as they
        // are.
        const QList<bool> before{true, false, true, false};
        QTest::newRow("intelligent auto") << 0 << QList<bool>{false, false, false, false};
        QTest::newRow("superior auto") << 1 << QList<bool>{false, false, false, false};
        QTest::newRow("program auto") << 2 << QList<bool>{false, false, true, true};
        QTest::newRow("aperture priority") << 3 << QList<bool>{false, true, true, true};
        QTest::newRow("shutter priority") << 4 << QList<bool>{true, false, true, true};
        QTest::newRow("manual") << 5 << QList<bool>{true, true, true, false};
        QTest::newRow("unknown 6 leaves them") << 6 << before;
        QTest::newRow("unknown -1 leaves them") << -1 << before;
    }

    void shoot_mode_enables()
    {
        QFETCH(int, mode);
        QFETCH(QList<bool>, enabled);
        attr_B4700 *page = b4700_panel->attr_page;
        set_enabled_states(page, {true, false, true, false});
        const int mark = b4700_peer->mark();
        // Modes the combo has are selected as an operator would, which sends shootMode. Others go
        // straight to apply_shoot_mode, which must log "mode N" and send nothing.
        if (mode >= 0 && mode < page->shoot_mode_box->count()) {
            select(page->shoot_mode_box, mode);
            QCOMPARE(b4700_peer->since(mark), with_command({QStringLiteral("shootMode&mode=%1").arg(mode)}));
        } else {
            QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("mode %1").arg(mode)));
            page->apply_shoot_mode(mode);
            QCOMPARE(b4700_peer->since(mark), QStringList());
        }
        QCOMPARE(enabled_states(page), enabled);
    }

    void b4700_refresh_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("reads");      // after the shoot mode, before the settings page
        QTest::addColumn<QList<int>>("shown");       // shutter, aperture, iso, exposure; 1 is the old entry

        // The camera holds shutter 7, aperture code 15 (F5.0, item 5), ISO 4 and compensation 9.
        QTest::newRow("intelligent auto") << 0 << QStringList{} << QList<int>{1, 1, 1, 1};
        QTest::newRow("superior auto") << 1 << QStringList{} << QList<int>{1, 1, 1, 1};
        // Program auto reads only ISO and compensation, so shutter and aperture stay on the preset
        // item 1.
        QTest::newRow("program auto") << 2 << QStringList{"getIsoMode", "getExposureCompensation"}
                                      << QList<int>{1, 1, 4, 9};
        QTest::newRow("aperture priority")
            << 3 << QStringList{"getApertureMode", "getIsoMode", "getExposureCompensation"} << QList<int>{1, 5, 4, 9};
        QTest::newRow("shutter priority")
            << 4 << QStringList{"getShutterSpeedMode", "getIsoMode", "getExposureCompensation"}
            << QList<int>{7, 1, 4, 9};
        // Manual reads shutter, aperture and ISO but not compensation, which keeps item 1.
        QTest::newRow("manual") << 5 << QStringList{"getShutterSpeedMode", "getApertureMode", "getIsoMode"}
                                << QList<int>{7, 5, 4, 1};
        // Mode 9 reads nothing mode-dependent, so every value combo keeps its preset.
        QTest::newRow("unknown mode") << 9 << QStringList{} << QList<int>{1, 1, 1, 1};
    }

    void b4700_refresh()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, reads);
        QFETCH(QList<int>, shown);
        http_camera_server &camera = b4700_peer->server;
        camera.set_setting("B4700.ShootMode", QString::number(mode));
        camera.set_setting("B4700.ShutterSpeedMode", "7");
        camera.set_setting("B4700.ApertureMode", "15");
        camera.set_setting("B4700.IsoMode", "4");
        camera.set_setting("B4700.ExposureCompensation", "9");
        camera.set_setting("B4700.ImageSize", "2");
        camera.set_setting("B4700.ImageQuality", "2");
        attr_B4700 *page = b4700_panel->attr_page;
        // The shoot combo starts on an item other than the camera's mode (4 for aperture priority,
        // else 3), so following the camera means visibly moving it.
        show_quietly(page->shoot_mode_box, mode == 3 ? 4 : 3);
        page->apply_shoot_mode(mode == 3 ? 4 : 3);
        QComboBox *values[] = {page->shutter_speed_box, page->aperture_box, page->iso_box, page->exposure_box};
        // Every value combo starts at item 1, so any value read is seen as a move away from it.
        for (QComboBox *box : values)
            show_quietly(box, 1);
        // Size and quality start at item 0; the camera's 2 must show as item 1, since the mode is
        // item + 1.
        show_quietly(b4700_panel->settings_page->image_size_box, 0);
        show_quietly(b4700_panel->settings_page->image_quality_box, 0);
        const QList<bool> enabled_before = enabled_states(page);

        const int mark = b4700_peer->mark();
        // The refresh logs the shoot mode it read; ignoreMessage fails the case if that line is
        // missing.
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("shoot mode %1").arg(mode)));
        b4700_panel->refresh_values();
        // Only reads: nothing is sent back while the combos move.
        QCOMPARE(b4700_peer->since(mark),
                 with_command(QStringList{"getShootMode"} + reads + QStringList{"getImageSize", "getImageQuality"}));
        for (int i = 0; i < 4; ++i)
            QCOMPARE(values[i]->currentIndex(), shown[i]);
        // Modes 0 to 5 move the combo to the camera's mode. Mode 9 leaves it on the preset 3 and
        // leaves the enabled states unchanged.
        if (mode <= 5) {
            QCOMPARE(page->shoot_mode_box->currentIndex(), mode);
        } else {
            QCOMPARE(page->shoot_mode_box->currentIndex(), 3);
            QCOMPARE(enabled_states(page), enabled_before);
        }
        QCOMPARE(b4700_panel->settings_page->image_size_box->currentIndex(), 1);
        QCOMPARE(b4700_panel->settings_page->image_quality_box->currentIndex(), 1);
    }

    void b4700_refresh_keeps_combo_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("getter");
        QTest::addColumn<QByteArray>("answer");

        // Each answer is either a value the combo's item mapping does not reach (for example
        // aperture code 9, below item 0's code 10) or a reply with no usable mode line. The mode
        // column picks a shoot mode whose refresh asks that getter.
        QTest::newRow("shutter 20") << "shutter_speed_box" << 5 << "getShutterSpeedMode" << QByteArray("mode=20\r\n");
        QTest::newRow("shutter -1") << "shutter_speed_box" << 4 << "getShutterSpeedMode" << QByteArray("mode=-1\r\n");
        QTest::newRow("aperture code 9") << "aperture_box" << 5 << "getApertureMode" << QByteArray("mode=9\r\n");
        QTest::newRow("aperture code 33") << "aperture_box" << 3 << "getApertureMode" << QByteArray("mode=33\r\n");
        QTest::newRow("aperture no answer") << "aperture_box" << 3 << "getApertureMode" << QByteArray();
        QTest::newRow("iso 14") << "iso_box" << 2 << "getIsoMode" << QByteArray("mode=14\r\n");
        QTest::newRow("iso no mode line") << "iso_box" << 5 << "getIsoMode" << QByteArray("Error\r\n");
        QTest::newRow("exposure 11") << "exposure_box" << 4 << "getExposureCompensation" << QByteArray("mode=11\r\n");
        QTest::newRow("image size 0") << "image_size_box" << 0 << "getImageSize" << QByteArray("mode=0\r\n");
        QTest::newRow("image size 4") << "image_size_box" << 0 << "getImageSize" << QByteArray("mode=4\r\n");
        QTest::newRow("quality 3") << "image_quality_box" << 0 << "getImageQuality" << QByteArray("mode=3\r\n");
        QTest::newRow("shoot mode 6") << "shoot_mode_box" << 6 << "getShootMode" << QByteArray("mode=6\r\n");
        QTest::newRow("shoot mode -1") << "shoot_mode_box" << 6 << "getShootMode" << QByteArray("mode=-1\r\n");
    }

    void b4700_refresh_keeps_combo()
    {
        QFETCH(QString, combo);
        QFETCH(int, mode);
        QFETCH(QString, getter);
        QFETCH(QByteArray, answer);
        http_camera_server &camera = b4700_peer->server;
        camera.set_setting("B4700.ShootMode", QString::number(mode));
        // set_answer replaces the server's reply for this one target; clear_answers after the
        // refresh keeps it out of later cases.
        camera.set_answer(command + getter, answer);
        auto *box = b4700_panel->findChild<QComboBox *>(combo);
        QVERIFY(box);
        show_quietly(box, 1);
        const int mark = b4700_peer->mark();
        b4700_panel->refresh_values();
        camera.clear_answers();
        // The getter must have been asked, and every request in the refresh must be a read, so
        // nothing is written back.
        QVERIFY(b4700_peer->since(mark).contains(command + getter));
        QCOMPARE(b4700_peer->since(mark).filter("get").size(), b4700_peer->since(mark).size());
        QCOMPARE(box->currentIndex(), 1);
    }

    // The panel sends code = item + 10 and shows what the camera reports back the same way.
    void aperture_round_trip()
    {
        attr_B4700 *page = b4700_panel->attr_page;
        http_camera_server &camera = b4700_peer->server;
        // Manual mode is where the refresh reads the aperture back.
        camera.set_setting("B4700.ShootMode", "5");
        for (const int index : {0, 7, 22}) {
            // Re-applied each round so the aperture combo is enabled and the selection is sent.
            page->apply_shoot_mode(5);
            select(page->aperture_box, index);
            // The camera stores item + 10: item 7 arrives as 17.
            QCOMPARE(camera.setting("B4700.ApertureMode"), QString::number(index + 10));
            // Item 12 differs from every index tried, so the refresh must move the combo back to
            // pass.
            show_quietly(page->aperture_box, 12);
            b4700_panel->refresh_values();
            QCOMPARE(page->aperture_box->currentIndex(), index);
        }
    }

    void sd_poll()
    {
        http_camera_server &camera = b4700_peer->server;
        settings_B4700 *page = b4700_panel->settings_page;
        camera.set_setting("B4700.SDStatus", "1");
        // Cleared, so the grey that appears can only come from a poll answer.
        page->sd_button->setStyleSheet(QString());
        QCOMPARE(registered_timers(b4700_panel.get()), 0);

        b4700_panel->show();
        // sd_poll_timer holds the running timer's id while shown and 0 while hidden.
        QVERIFY(b4700_panel->sd_poll_timer != 0);
        QCOMPARE(registered_timers(b4700_panel.get()), 1);
        // The 10-second timeout gives several poll ticks room to arrive.
        QTRY_COMPARE_WITH_TIMEOUT(page->sd_button->styleSheet(), grey_sd, 10000);
        camera.set_setting("B4700.SDStatus", "0");
        QTRY_COMPARE_WITH_TIMEOUT(page->sd_button->styleSheet(), red_sd, 10000);

        // No answer: the button keeps what it showed. Two more polls, so the first has been answered.
        camera.set_answer("/cgi-bin/configManager.cgi?action=getSDStatus", "mode=-1\r\n");
        const int before = b4700_peer->count("getSDStatus");
        QTRY_VERIFY_WITH_TIMEOUT(b4700_peer->count("getSDStatus") >= before + 2, 15000);
        // Later polls get the server's normal answers again, from the status setting.
        camera.clear_answers();
        QCOMPARE(page->sd_button->styleSheet(), red_sd);

        // A second show without a hide (the live view re-shows the panel) keeps a single timer.
        QShowEvent again;
        QCoreApplication::sendEvent(b4700_panel.get(), &again);
        QCOMPARE(registered_timers(b4700_panel.get()), 1);

        b4700_panel->hide();
        // Hiding kills the timer and resets its id to 0.
        QCOMPARE(b4700_panel->sd_poll_timer, 0);
        QCOMPARE(registered_timers(b4700_panel.get()), 0);
        const int hidden = b4700_peer->count("getSDStatus");
        // No card query may reach the camera while the panel is hidden.
        QTest::qWait(3500);
        QCOMPARE(b4700_peer->count("getSDStatus"), hidden);

        // Status 1 is set before showing, so the returning grey proves polling restarted.
        camera.set_setting("B4700.SDStatus", "1");
        b4700_panel->show();
        QVERIFY(b4700_panel->sd_poll_timer != 0);
        QTRY_COMPARE_WITH_TIMEOUT(page->sd_button->styleSheet(), grey_sd, 10000);
        b4700_panel->hide();
    }

    // A silent camera: each card query waits its full second in a nested event loop. Hiding and showing
    // the panel during that wait starts a new timer, and a format pressed in the same wait keeps the
    // query on the stack for eight more seconds; the new timer's ticks must not stack queries on it.
    void silent_camera_gets_one_card_query_at_a_time()
    {
        camera_peer silent(silent_address, camera_type_b4700, true);
        QVERIFY2(silent.started, qPrintable(silent.server.error_text()));
        B4700_settings camera(silent_address, QString::number(camera_port));
        tab_b4700 panel(nullptr, &camera);
        // Every box gets Yes, including the format confirmation, so the format request is really
        // sent.
        dialog_answerer operator_says_yes(QMessageBox::Yes);

        QElapsedTimer clock;
        clock.start();
        qint64 last_beat = 0;
        qint64 longest_gap = 0;
        // A 50 ms heartbeat records the longest gap between its ticks; a gap of a second or more
        // would mean the event loop stopped running.
        QTimer heartbeat;
        connect(&heartbeat, &QTimer::timeout, this, [&] {
            longest_gap = qMax(longest_gap, clock.elapsed() - last_beat);
            last_beat = clock.elapsed();
        });
        heartbeat.start(50);

        bool pressed = false;
        bool format_returned = false;
        int queries_during_format = -1;
        qint64 format_ms = 0;
        QTimer operator_hand;
        connect(&operator_hand, &QTimer::timeout, this, [&] {
            // The pressed guard makes the hand act once, and only after the first card query has
            // reached the camera.
            if (pressed || silent.count("getSDStatus") < 1)
                return;
            pressed = true;
            // Hide and show in quick succession start a new poll timer while the first query may
            // still be waiting.
            panel.hide();
            panel.show();
            QElapsedTimer format_clock;
            format_clock.start();
            Q_EMIT panel.settings_page->format_button->pressed();
            format_ms = format_clock.elapsed();
            // Read when the format returns; it must still be 1, so the new timer's ticks during
            // the format added no queries.
            queries_during_format = silent.count("getSDStatus");
            format_returned = true;
        });
        // Presses the format button a second time while the first format still waits. Its own timer:
        // Qt does not fire the first hand's timer again while that one is still inside its press.
        bool pressed_again = false;
        QTimer second_hand;
        connect(&second_hand, &QTimer::timeout, this, [&] {
            // Fires only once the camera has the first formatMedia, so the first format is known
            // to be in progress.
            if (pressed_again || silent.count("formatMedia") != 1)
                return;
            pressed_again = true;
            Q_EMIT panel.settings_page->format_button->pressed();
        });
        operator_hand.start(20);
        second_hand.start(20);

        panel.show();
        QTRY_VERIFY_WITH_TIMEOUT(format_returned, 30000);
        // Stops the first hand; its pressed flag already keeps it from acting again.
        operator_hand.stop();
        qInfo("format waited %lld ms, longest gap between 50 ms heartbeats %lld ms", format_ms, longest_gap);
        QCOMPARE(queries_during_format, 1);
        QVERIFY(pressed_again);
        // The second press during the first format's wait produced no second format request.
        QCOMPARE(silent.count("formatMedia"), 1);
        // The format call took at least 7.5 s, so it really waited on the silent camera.
        QVERIFY2(format_ms >= 7500, qPrintable(QString::number(format_ms)));
        // The heartbeat never stalled for a second, so the waits stayed nested in a running event
        // loop.
        QVERIFY2(longest_gap < 1000, qPrintable(QString::number(longest_gap)));
        panel.hide();
    }

    void pellam_selection_data()
    {
        QTest::addColumn<QString>("combo");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("sent");

        const QString set = QStringLiteral("setConfig&");
        QTest::newRow("demist close") << "demist_box" << 0 << set + "VideoInDefog[0][0].Mode=Off";
        QTest::newRow("demist open") << "demist_box" << 1 << set + "VideoInDefog[0][0].Mode=Auto";
        QTest::newRow("colour") << "day_night_box" << 0 << set + "VideoInDayNight[0][0].Mode=Color";
        QTest::newRow("black and white") << "day_night_box" << 1 << set + "VideoInDayNight[0][0].Mode=BlackWhite";
        // Exposure items map to codes that are not consecutive: item 1 sends 4 and item 4 sends 8.
        const int exposures[] = {0, 4, 5, 7, 8};
        for (int i = 0; i < 5; ++i)
            QTest::addRow("exposure item %d", i)
                << "exposure_box" << i << set + QStringLiteral("VideoInExposure[0][0].Mode=%1").arg(exposures[i]);
        // White-balance item i sends the i-th name; "Manual" must also produce one request.
        const char *balances[] = {"Auto", "Indoor", "Outdoor", "ATW", "Manual", "Sodium", "Natural", "StreetLamp"};
        for (int i = 0; i < 8; ++i)
            QTest::addRow("white balance %s", balances[i])
                << "white_balance_box" << i << set + "VideoInWhiteBalance[0][0].Mode=" + balances[i];
        // Each laser item sends its time section after "1 ".
        const char *sections[] = {"00:00:00-24:00:00", "23:59:59-24:00:00", "06:30:59-18:30:00"};
        for (int i = 0; i < 3; ++i)
            QTest::addRow("laser item %d", i)
                << "video_inmode_box" << i << set + "VideoInMode[0].TimeSection[0][0]=1 " + sections[i];
    }

    // Exactly one request per selection, "manual" white balance included.
    void pellam_selection()
    {
        QFETCH(QString, combo);
        QFETCH(int, index);
        QFETCH(QString, sent);
        auto *box = pellam_panel->findChild<QComboBox *>(combo);
        QVERIFY(box);
        const int mark = pellam_peer->mark();
        select(box, index);
        // Exactly one request, so a selection must not trigger a second set or a read.
        QCOMPARE(pellam_peer->since(mark), QStringList{command + sent});
    }

    void pellam_refresh_data()
    {
        QTest::addColumn<QStringList>("answers"); // defog, day/night, exposure, white balance as the camera holds them
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("after");
        QTest::addColumn<QStringList>("sent");

        QTest::newRow("every combo follows the camera")
            << QStringList{"Off", "Color", "0", "Auto"} << QList<int>{1, 1, 1, 1} << QList<int>{0, 0, 0, 0}
            << QStringList{"VideoInDefog[0][0].Mode=Off", "VideoInDayNight[0][0].Mode=Color",
                           "VideoInExposure[0][0].Mode=0", "VideoInWhiteBalance[0][0].Mode=Auto"};
        QTest::newRow("nothing changes, nothing sent")
            << QStringList{"Off", "Color", "0", "Auto"} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0}
            << QStringList{};
        // Values the panel does not know leave every combo where it was and send nothing.
        QTest::newRow("unknown answers leave the combos")
            << QStringList{"Foggy", "Grey", "3", "Cloudy"} << QList<int>{1, 1, 2, 3} << QList<int>{1, 1, 2, 3}
            << QStringList{};
        // An empty exposure answer is taken as auto (code 0), so the combo moves to item 0 and
        // that choice is sent.
        QTest::newRow("empty exposure selects auto")
            << QStringList{"Auto", "BlackWhite", "", "Manual"} << QList<int>{0, 0, 1, 0} << QList<int>{1, 1, 0, 4}
            << QStringList{"VideoInDefog[0][0].Mode=Auto", "VideoInDayNight[0][0].Mode=BlackWhite",
                           "VideoInExposure[0][0].Mode=0", "VideoInWhiteBalance[0][0].Mode=Manual"};
        QTest::newRow("empty exposure while auto is shown")
            << QStringList{"Off", "Color", "", "Auto"} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0, 0}
            << QStringList{};
        // Exposure code 7 shows as item 3 and StreetLamp as item 7, matching the selection table's
        // mapping.
        QTest::newRow("gain priority and street lamp")
            << QStringList{"Off", "Color", "7", "StreetLamp"} << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 3, 7}
            << QStringList{"VideoInExposure[0][0].Mode=7", "VideoInWhiteBalance[0][0].Mode=StreetLamp"};
    }

    void pellam_refresh()
    {
        QFETCH(QStringList, answers);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, after);
        QFETCH(QStringList, sent);
        const char *keys[] = {"VideoInDefog", "VideoInDayNight", "VideoInExposure", "VideoInWhiteBalance"};
        // Server settings are keyed by the same names the panel asks for, for example
        // "VideoInDefog[0][0].Mode".
        for (int i = 0; i < 4; ++i)
            pellam_peer->server.set_setting(QStringLiteral("%1[0][0].Mode").arg(keys[i]), answers[i]);
        attr_window *page = pellam_panel->attr_page;
        QComboBox *boxes[] = {page->demist_box, page->day_night_box, page->exposure_box, page->white_balance_box};
        for (int i = 0; i < 4; ++i)
            show_quietly(boxes[i], before[i]);
        // The laser combo is not part of the refresh and must stay on item 1.
        show_quietly(page->video_inmode_box, 1);

        const int mark = pellam_peer->mark();
        // The refresh reads four configs. Each combo it moves sends its setConfig, while a combo
        // already showing the camera's value sends nothing.
        page->refresh_values();
        const QStringList seen = pellam_peer->since(mark);
        QStringList reads;
        for (const char *key : keys)
            reads << command + "getConfig&name=" + key;
        // The four reads must arrive in the order of keys.
        QCOMPARE(seen.filter("getConfig"), reads);
        QStringList expected_sets;
        for (const QString &s : sent)
            expected_sets << command + "setConfig&" + s;
        QCOMPARE(seen.filter("setConfig"), expected_sets);
        // No request other than these reads and sets is allowed.
        QCOMPARE(seen.size(), reads.size() + expected_sets.size());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(boxes[i]->currentIndex(), after[i]);
        QCOMPARE(page->video_inmode_box->currentIndex(), 1);
    }

    // Escape in a page (a QDialog) must not hide it and leave the panel empty.
    void escape_keeps_pages()
    {
        QWidget host;
        host.resize(600, 400);
        auto *b4700 = new tab_b4700(&host, b4700_camera.get());
        auto *pellam = new tab_pellam(&host, pellam_camera.get());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        const QList<QPair<QTabWidget *, QComboBox *>> cases{
            {b4700, b4700->attr_page->iso_box},
            {b4700, b4700->settings_page->image_size_box},
            {pellam, pellam->attr_page->demist_box}};
        for (const auto &c : cases) {
            c.first->show();
            // Each combo's parent is the page inside its tab widget, so this brings that page to
            // the front before the key.
            c.first->setCurrentWidget(c.second->parentWidget());
            c.second->setFocus();
            QTest::keyClick(c.second, Qt::Key_Escape);
            // The page must still be visible after the Escape.
            QVERIFY(c.second->parentWidget()->isVisible());
            c.first->hide();
        }
    }

    // Every row of the HTTP camera panel in both languages, from one table. The panel is built in the
    // other language and then switched, as the program builds it before it applies the saved language;
    // switching keeps the selection and sends nothing.
    void pellam_rows_follow_language_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("items");
        const struct
        {
            const char *name;
            QString en_label;
            QStringList en_items;
            QString zh_label;
            QStringList zh_items;
        } rows[] = {
            {"demist", "demist:", {"close", "open"}, "去雾：", {"关闭", "开启"}},
            {"day/night", "dayNight mode:", {"color", "black and white"}, "日夜模式：", {"彩色", "黑白"}},
            {"exposure", "exposure mode:", {"auto", "manual", "aperture-priority", "Gain priority", "shutter priority"},
             "曝光模式：", {"自动", "手动", "光圈优先", "增益优先", "快门优先"}},
            {"white balance", "white balance mode:",
             {"auto", "indoor", "outdoor", "tail after", "manual", "sodium lamp", "natural light", "street lamp"},
             "白平衡模式：", {"自动", "室内", "室外", "自动跟踪", "手动", "钠灯", "自然光", "路灯"}},
            {"laser", "laser", {"manual color", "manual black", "auto"}, "激光", {"手动彩色", "手动黑白", "自动"}},
        };
        // Each table entry yields two rows, one per language, carrying its grid row index.
        for (int row = 0; row < int(std::size(rows)); ++row) {
            QTest::addRow("en %s", rows[row].name) << false << row << rows[row].en_label << rows[row].en_items;
            QTest::addRow("zh %s", rows[row].name) << true << row << rows[row].zh_label << rows[row].zh_items;
        }
    }

    void pellam_rows_follow_language()
    {
        QFETCH(bool, chinese);
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(QStringList, items);
        QTranslator translator;
        // The panel is built in the other language, so the switch below is what must change its
        // texts.
        QVERIFY(panel_test::set_language(translator, !chinese));
        tab_pellam panel(nullptr, pellam_camera.get());
        auto *grid = qobject_cast<QGridLayout *>(panel.attr_page->layout());
        QVERIFY(grid);
        // Column 0 of each grid row holds the caption and column 1 the combo.
        auto *caption = qobject_cast<QLabel *>(grid->itemAtPosition(row, 0)->widget());
        auto *box = qobject_cast<QComboBox *>(grid->itemAtPosition(row, 1)->widget());
        QVERIFY(caption && box);
        // Guards against a pass where the text never needed to change.
        QVERIFY(caption->text() != label);
        // Item 1 is preset without signals; the switch must keep it.
        show_quietly(box, 1);

        QVERIFY(panel_test::set_language(translator, chinese));
        const int mark = pellam_peer->mark();
        panel.retranslate();
        QCOMPARE(caption->text(), label);
        QStringList shown;
        for (int i = 0; i < box->count(); ++i)
            shown << box->itemText(i);
        QCOMPARE(shown, items);
        QCOMPARE(box->currentIndex(), 1);
        // An unchanged request count shows that retranslating sent nothing.
        QCOMPARE(pellam_peer->mark(), mark);
        panel_test::set_language(translator, false);
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::newRow("english") << false;
        QTest::newRow("chinese") << true;
    }

    void screenshots()
    {
        QFETCH(bool, chinese);
        QTranslator translator;
        QVERIFY(panel_test::set_language(translator, chinese));
        panel_test::use_program_style();
        const QString language = chinese ? QStringLiteral("zh") : QStringLiteral("en");
        const QSize size(1280, 720);
        // The panel's place at 1280x720 is (426, 330, 426, 240): a third of the width and height,
        // with the top at 11/24 of the height.
        const QRect place(size.width() / 3, size.height() * 11 / 24, size.width() / 3, size.height() / 3);

        panel_test::live_picture live(size);
        live.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&live.host));
        // The bare picture is grabbed before any panel exists, so pixels under a panel can be
        // compared with it.
        const QImage bare = live.host.grab().toImage();

        auto *b4700 = new tab_b4700(&live.host, b4700_camera.get());
        auto *pellam = new tab_pellam(&live.host, pellam_camera.get());
        b4700->retranslate();
        pellam->retranslate();
        // Aperture priority, a red card status and exposure code 4 (item 1) give the refreshes
        // visible values to show.
        b4700_peer->server.set_setting("B4700.ShootMode", "3");
        b4700_peer->server.set_setting("B4700.SDStatus", "0");
        pellam_peer->server.set_setting("VideoInExposure[0][0].Mode", "4");
        struct shot
        {
            QWidget *panel;
            int tab;
            QString name;
        };
        const shot shots[] = {{b4700, 0, "b4700_attributes"}, {b4700, 1, "b4700_settings"}, {pellam, 0, "pellam"}};
        for (const shot &s : shots) {
            // Both panel types are used as QTabWidgets here as in escape_keeps_pages, so tab
            // indices pick the page.
            auto *tabs = static_cast<QTabWidget *>(s.panel);
            tabs->setGeometry(place);
            tabs->setCurrentIndex(s.tab);
            s.panel->show();
            if (s.panel == b4700) {
                b4700->refresh_values();
                // Sets the red status directly instead of waiting for a poll tick.
                b4700->settings_page->show_sd_status(0);
            } else {
                pellam->attr_page->refresh_values();
            }
            QCoreApplication::processEvents();
            const QImage image = live.host.grab().toImage();
            QVERIFY(image.save(panel_test::artefact(QStringLiteral("panel_%1_%2.png").arg(s.name, language))));

            // Translucent: the picture shows through, darkened by the panel's black at alpha 160.
            const QWidget *page = tabs->currentWidget();
            // The probe sits 2 px inside the page's bottom-left corner, a spot with the page's
            // background over the live picture.
            const QPoint probe = page->mapTo(&live.host, QPoint(2, page->height() - 2));
            const QColor under(bare.pixel(probe));
            const QColor over(image.pixel(probe));
            // The picture must be bright enough there for the darkening to be measurable.
            QVERIFY(under.value() > 60);
            // Each channel is scaled by 95/255, so 200 becomes 74; a difference of up to 12 per
            // channel is allowed.
            const auto darkened = [](int c) { return c * (255 - 160) / 255; };
            QVERIFY2(qAbs(over.red() - darkened(under.red())) <= 12 && qAbs(over.green() - darkened(under.green())) <= 12
                         && qAbs(over.blue() - darkened(under.blue())) <= 12,
                     qPrintable(QStringLiteral("%1 over %2").arg(over.name(), under.name())));

            // Nothing clipped: every row lies inside the page and every label shows its whole text.
            for (QWidget *child : page->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                QVERIFY2(page->rect().contains(child->geometry()), qPrintable(child->objectName()));
                if (auto *label = qobject_cast<QLabel *>(child))
                    QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(label->text()));
                if (auto *box = qobject_cast<QComboBox *>(child))
                    QVERIFY2(box->width() >= box->fontMetrics().horizontalAdvance(box->currentText()) + 12,
                             qPrintable(box->currentText()));
            }
            s.panel->hide();
        }
        // Deleted before the style and language are reset, which ends this case's changes to the
        // application.
        delete b4700;
        delete pellam;
        qApp->setStyleSheet(QString());
        panel_test::set_language(translator, false);
    }
};

QTEST_MAIN(test_camera_panels)
#include "test_camera_panels.moc"
