// Which controller the input thread opens, and the button mapping dialog bound to a running input
// thread with two virtual controllers plugged in.
#include "JoystickConfig.h"
#include "app_settings.h"
#include "input_rules.h"
#include "joystick_betop.h"
#include "resource_locator.h"
#include "sdl_event.h"
#include "virtual_pad.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTranslator>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// Test object for the input thread and the mapping dialog. The two virtual pads are plugged once
// for the whole run. Each test that needs an input thread makes a fresh one, and cleanup destroys
// it, so every thread starts from whatever the ini holds at that moment.
class test_joystick_config : public QObject
{
    Q_OBJECT

    virtual_pad pad_a;
    virtual_pad pad_b;
    // Owns the input thread. It is empty between tests, and reset() in cleanup or in stops_cleanly
    // ends the thread by destroying it.
    std::unique_ptr<sdl_event> thread;

    // Reads a key back from the joystick ini as text, so a test sees what the code under test
    // actually wrote.
    static QString stored(const QString &key) { return read_setting(joystick_ini_path(), key).toString(); }

    void start_thread()
    {
        // Both constructor arguments are null. The helper waits up to 10 s for the thread to
        // report ready before anything touches thread->joystick.
        thread = std::make_unique<sdl_event>(nullptr, nullptr);
        QVERIFY(thread->wait_ready(10000));
        // Any event makes the thread look for controllers; one of the test's own means nothing else.
        static const Uint32 wake_type = SDL_RegisterEvents(1);
        // Static so SDL_RegisterEvents runs once per process. Each call would hand out another
        // event number from SDL's limited pool of user event types.
        SDL_Event wake;
        SDL_zero(wake);
        wake.type = wake_type;
        // Pushed only after wait_ready, so the thread that must react to it is already up.
        SDL_PushEvent(&wake);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Must be set before SDL initialises, otherwise SDL installs its own SIGINT/SIGTERM
        // handlers in the test process.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        QCOMPARE(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
        // Plug order fixes the device order: pad A comes first and pad B last, which the "first"
        // and "last" rows of opened_controller rely on.
        QVERIFY2(pad_a.plug("Tervane Pad A"), SDL_GetError());
        QVERIFY2(pad_b.plug("Tervane Pad B"), SDL_GetError());
        // Also proves that no real controller is attached, since the rows assume exactly these
        // two.
        QCOMPARE(joystick_betop::joystick_names(),
                 QStringList({QStringLiteral("Tervane Pad A"), QStringLiteral("Tervane Pad B")}));
    }

    // Runs after every test function, so no input thread survives into the next test.
    void cleanup() { thread.reset(); }

    void cleanupTestCase()
    {
        // The pads are detached before the joystick subsystem shuts down, while SDL can still
        // enumerate their device indices.
        pad_a.unplug();
        pad_b.unplug();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        SDL_Quit();
    }

    // Rows as the thread is expected to pick. A name matches when the controller's name contains
    // it, and the last match wins, so an empty name matches both and picks B. With no match the
    // first, A, is opened.
    void opened_controller_data()
    {
        QTest::addColumn<QString>("joyname");
        QTest::addColumn<bool>("second");
        QTest::newRow("empty name matches all: the last") << QString() << true;
        QTest::newRow("part of the first") << QStringLiteral("Pad A") << false;
        QTest::newRow("exact second") << QStringLiteral("Tervane Pad B") << true;
        QTest::newRow("part of both: the last") << QStringLiteral("Tervane") << true;
        QTest::newRow("no match: the first") << QStringLiteral("Other Stick") << false;
    }

    void opened_controller()
    {
        QFETCH(QString, joyname);
        QFETCH(bool, second);
        // Written before the thread starts, because the choice is made when the thread looks for
        // controllers after the wake event.
        write_setting(joystick_ini_path(), QStringLiteral("joyname"), joyname);
        start_thread();
        // Compares SDL instance ids, not device indices. The 10 s timeout covers the thread's
        // start-up and its controller search.
        QTRY_COMPARE_WITH_TIMEOUT(thread->joystick->open_instance.load(),
                                  int(second ? pad_b.instance : pad_a.instance), 10000);
    }

    // Starting the input writes the default for every empty key and keeps what the operator set.
    void defaults_fill_only_empty_keys()
    {
        // Starts from no file, so the only keys are the two seeded below. A set Button01 must
        // survive, an empty POV1 and a missing Axis4n get their defaults, and joyname stays empty.
        QFile::remove(joystick_ini_path());
        write_setting(joystick_ini_path(), QStringLiteral("Button01"), QStringLiteral("shot"));
        write_setting(joystick_ini_path(), QStringLiteral("POV1"), QString());
        // Constructing the handler alone fills in the defaults; no thread is started.
        joystick_betop handler(nullptr, nullptr);
        QCOMPARE(stored(QStringLiteral("Button01")), QStringLiteral("shot"));
        QCOMPARE(stored(QStringLiteral("POV1")), QStringLiteral("focus_add"));
        QCOMPARE(stored(QStringLiteral("Axis4n")), QStringLiteral("up"));
        QCOMPARE(stored(QStringLiteral("joyname")), QString());
    }

    void dialog_widgets()
    {
        JoystickConfig dialog;
        QCOMPARE(dialog.objectName(), QStringLiteral("JoystickConfig"));
        QCOMPARE(dialog.size(), QSize(569, 427));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Controller button settings"));
        // The input name is shown read-only: the dialog fills it from the controller, not from
        // typing.
        QVERIFY(!dialog.edit_name->isEnabled());
        QStringList actions;
        for (int i = 0; i < dialog.cmb_func->count(); ++i)
            actions << dialog.cmb_func->itemText(i);
        // Same entries in the same order as joystick_action_names, so a combo index and a list
        // index name the same action.
        QCOMPARE(actions, joystick_action_names());
        QCOMPARE(dialog.btn_write->text(), QStringLiteral("write"));
        QCOMPARE(dialog.btn_cancle->text(), QStringLiteral("cancel"));
        QCOMPARE(dialog.cmb_joyname->size(), QSize(360, 30));
        // Needs the compiled tervane_zh.qm in the build tree, or the load fails.
        QTranslator chinese;
        QVERIFY(chinese.load(QStringLiteral(TERVANE_BINARY_DIR "/app/tervane_zh.qm")));
        QCoreApplication::installTranslator(&chinese);
        // Built while the translator is installed, so only this dialog is translated. Removing the
        // translator right afterwards leaves later dialogs in English, yet the checks below show
        // this dialog keeps its Chinese texts.
        const JoystickConfig translated;
        QCoreApplication::removeTranslator(&chinese);
        QCOMPARE(translated.btn_write->text(), QStringLiteral("写入"));
        QCOMPARE(translated.label_func->text(), QStringLiteral("功能"));
        QCOMPARE(translated.windowTitle(), QStringLiteral("手柄按键设置"));
        QCOMPARE(translated.btn_cancle->text(), QStringLiteral("取消"));

        // As the program shows it: under the application's own style sheet.
        qApp->setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));
        // The style sheet stays set on qApp for every later test in this process.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // The screenshot goes to the build directory for a person to look at; nothing compares it.
        QVERIFY(dialog.grab().save(QStringLiteral(TERVANE_BINARY_DIR "/joystick_config.png")));
    }

    // A saved controller still connected is selected; one gone leaves the first, and nothing is written.
    void binding_selects_the_saved_controller()
    {
        // The thread must exist first, because bind takes its joystick object. joyname is written
        // after the start, so bind reads the saved name itself.
        start_thread();
        write_setting(joystick_ini_path(), QStringLiteral("joyname"), QStringLiteral("Tervane Pad B"));
        JoystickConfig chosen;
        chosen.bind(thread->joystick);
        // One entry per plugged pad.
        QCOMPARE(chosen.cmb_joyname->count(), 2);
        QCOMPARE(chosen.cmb_joyname->currentText(), QStringLiteral("Tervane Pad B"));

        // Differs only in case, so no entry matches and the combo stays on index 0. bind leaves
        // the stored name as it was rather than writing the fallback.
        write_setting(joystick_ini_path(), QStringLiteral("joyname"), QStringLiteral("tervane pad b"));
        JoystickConfig gone;
        gone.bind(thread->joystick);
        QCOMPARE(gone.cmb_joyname->currentIndex(), 0);
        QCOMPARE(stored(QStringLiteral("joyname")), QStringLiteral("tervane pad b"));
    }

    void inputs_show_and_write()
    {
        write_setting(joystick_ini_path(), QStringLiteral("joyname"), QStringLiteral("Tervane Pad B"));
        start_thread();
        // Inputs pressed before pad B is open would be ignored by the thread, so the test waits
        // for it first.
        QTRY_COMPARE_WITH_TIMEOUT(thread->joystick->open_instance.load(), int(pad_b.instance), 10000);
        // Four cases for the rows below: a valid action, an empty value, a value not among the
        // actions, and a key removed entirely.
        write_setting(joystick_ini_path(), QStringLiteral("Button02"), QStringLiteral("track"));
        write_setting(joystick_ini_path(), QStringLiteral("Button07"), QString());
        write_setting(joystick_ini_path(), QStringLiteral("Button03"), QStringLiteral("bogus"));
        QSettings(joystick_ini_path(), QSettings::IniFormat).remove(QStringLiteral("Button12"));

        JoystickConfig dialog;
        dialog.bind(thread->joystick);
        // Each press and each release emits send_input_name once, which the counts below rely on.
        QSignalSpy names(thread->joystick, &joystick_betop::send_input_name);

        // The controller not chosen says nothing.
        pad_a.button(1, true);
        // Pad A was pressed just before; a count of exactly 1 shows only pad B's press was
        // reported.
        pad_b.button(1, true);
        QTRY_COMPARE(names.count(), 1);
        // SDL button index 1 shows as Button02: the key number is the index plus one, in two
        // digits.
        QCOMPARE(dialog.edit_name->text(), QStringLiteral("Button02"));
        QCOMPARE(dialog.cmb_func->currentText(), QStringLiteral("track"));

        struct row { int button; const char *name; const char *shown; };
        // The Button03 row must follow a row that shows track, because a value not in the list
        // keeps the previous selection.
        const row rows[] = {
            {6, "Button07", "NULL"},  // empty
            {1, "Button02", "track"},
            {11, "Button12", "NULL"}, // missing
            {1, "Button02", "track"},
            {2, "Button03", "track"}, // not in the list: the selection stays
        };
        // The release of button 1 is the second emission.
        pad_b.button(1, false);
        QTRY_COMPARE(names.count(), 2);
        for (const row &r : rows) {
            // Each row adds two emissions, press then release, so the five rows take the count
            // from 2 to 12.
            const int before = names.count();
            pad_b.button(r.button, true);
            QTRY_COMPARE(names.count(), before + 1);
            QCOMPARE(dialog.edit_name->text(), QString::fromLatin1(r.name));
            QCOMPARE(dialog.cmb_func->currentText(), QString::fromLatin1(r.shown));
            pad_b.button(r.button, false);
            QTRY_COMPARE(names.count(), before + 2);
        }

        // Write stores the combo text under the name in edit_name, which after the loop is
        // Button03.
        dialog.cmb_func->setCurrentText(QStringLiteral("zoom_to_one"));
        QTest::mouseClick(dialog.btn_write, Qt::LeftButton);
        QCOMPARE(stored(QStringLiteral("Button03")), QStringLiteral("zoom_to_one"));
        // Setting NULL first means zoom_to_one can only reappear after the next press because the
        // dialog read back the value just written.
        dialog.cmb_func->setCurrentText(QStringLiteral("NULL"));
        pad_b.button(2, true);
        // 12 after the loop plus this press gives 13.
        QTRY_COMPARE(names.count(), 13);
        QCOMPARE(dialog.cmb_func->currentText(), QStringLiteral("zoom_to_one"));
        pad_b.button(2, false);

        // A hat diagonal has no name: writing then stores nothing.
        pad_b.hat(SDL_HAT_RIGHTDOWN);
        // Waits on the text, not the count, since the test does not fix how many emissions a hat
        // move makes.
        QTRY_COMPARE(dialog.edit_name->text(), QString());
        QTest::mouseClick(dialog.btn_write, Qt::LeftButton);
        // An empty name must not become an empty key in the ini.
        QVERIFY(!QSettings(joystick_ini_path(), QSettings::IniFormat).contains(QString()));
        pad_b.hat(SDL_HAT_CENTERED);
        // Releases the pad A button held since the start of the test, so no later test begins with
        // it down.
        pad_a.button(1, false);
    }

    // Choosing a controller writes its name and the thread switches to it; "cancel" writes nothing.
    void choosing_a_controller()
    {
        write_setting(joystick_ini_path(), QStringLiteral("joyname"), QStringLiteral("Tervane Pad B"));
        start_thread();
        QTRY_COMPARE_WITH_TIMEOUT(thread->joystick->open_instance.load(), int(pad_b.instance), 10000);
        JoystickConfig dialog;
        dialog.bind(thread->joystick);
        dialog.show();
        // On a shown dialog, picking index 0 writes pad A's name at once, which is checked right
        // after without waiting. It also makes the thread switch, which is awaited next.
        dialog.cmb_joyname->setCurrentIndex(0);
        QCOMPARE(stored(QStringLiteral("joyname")), QStringLiteral("Tervane Pad A"));
        QTRY_COMPARE_WITH_TIMEOUT(thread->joystick->open_instance.load(), int(pad_a.instance), 10000);

        QSignalSpy names(thread->joystick, &joystick_betop::send_input_name);
        // Counted by name: the newly opened controller may still report older state of its own.
        auto seen = [&](const QString &name) {
            int n = 0;
            // Counts only emissions carrying this name; emissions of other names are passed over.
            for (const QList<QVariant> &args : names)
                n += args.at(0).toString() == name;
            return n;
        };
        const QString button5 = QStringLiteral("Button05");
        // Index 4 is Button05; its press and its release each add one.
        pad_a.button(4, true);
        QTRY_COMPARE(seen(button5), 1);
        QCOMPARE(dialog.edit_name->text(), button5);
        pad_a.button(4, false);
        QTRY_COMPARE(seen(button5), 2);

        // The thread ignores a switch to no controller.
        thread->joystick->slot_change_joy(-1);
        // Pad A must still be open and must keep reporting after the call.
        pad_a.button(4, true);
        QTRY_COMPARE(seen(button5), 3);
        QCOMPARE(thread->joystick->open_instance.load(), int(pad_a.instance));
        pad_a.button(4, false);
        QTRY_COMPARE(seen(button5), 4);

        // Read before the change, so the check does not depend on what Button05 held.
        const QString before = stored(QStringLiteral("Button05"));
        dialog.cmb_func->setCurrentText(QStringLiteral("record"));
        QTest::mouseClick(dialog.btn_cancle, Qt::LeftButton);
        // Cancel hides the dialog and does not write the function chosen in cmb_func.
        QVERIFY(!dialog.isVisible());
        QCOMPARE(stored(QStringLiteral("Button05")), before);
    }

    // The thread ends promptly with a controller open, also right after it started.
    void stops_cleanly()
    {
        // Five threads are built and destroyed in a row, so each destructor must return even when
        // its thread has only just started.
        for (int i = 0; i < 5; ++i) {
            sdl_event quick(nullptr, nullptr);
        }
        start_thread();
        // Any instance id of 0 or more means a controller is open.
        QTRY_VERIFY_WITH_TIMEOUT(thread->joystick->open_instance.load() >= 0, 10000);
        QElapsedTimer timer;
        timer.start();
        thread.reset();
        // Stopping with a controller open must take under 5 s.
        QVERIFY(timer.elapsed() < 5000);
    }
};

// QTEST_MAIN makes a QApplication, which the dialog widgets need. The moc include is required
// because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(test_joystick_config)
#include "test_joystick_config.moc"
