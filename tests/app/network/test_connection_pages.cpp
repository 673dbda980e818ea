#include "IpAddressWidget.h"
#include "app_settings.h"
#include "could_connect_widget.h"
#include "station_state.h"
#include "ip_widget.h"
#include "resource_locator.h"
#include "tavrin_widget.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QtTest>

// The direct and cloud connection pages and their address editors, offscreen, against the settings
// folder of this test.
class test_connection_pages : public QObject
{
    Q_OBJECT

    // The station whose mode and direct endpoint the pages set.
    station_state state;

    // Reads one key of ip.ini afresh, so each check sees what the last save put on disk.
    static QVariant ip_value(const char *key) { return read_setting(ip_ini_path(), QString::fromLatin1(key)); }

private Q_SLOTS:
    void initTestCase()
    {
        // The pictures are found in the working directory, as the program finds them; the look is the
        // program's own.
        QDir::setCurrent(QStringLiteral(TERVANE_BINARY_DIR "/app"));
        qApp->setStyleSheet(load_style_sheet(QStringLiteral(":/theme/qss/mystyle.qss")));
    }

    // Both ini files are removed and ip.ini is seeded again, so no test sees another's saves. Mode
    // 0 is neither page's mode, so showing a page is what sets 1 or 2.
    void init()
    {
        QFile::remove(ip_ini_path());
        QFile::remove(config_ini_path());
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/IP"), QStringLiteral("127.0.1.40"));
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_TCP/PORT"), 2000);
        write_setting(ip_ini_path(), QStringLiteral("/TAVRIN_RTSP/IP"), QStringLiteral("127.0.1.41"));
        state.set_connection_mode(0);
    }

    void address_text_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("text");
        QTest::newRow("address") << "10.20.30.40" << "10.20.30.40";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("two parts") << "1.2" << "";
        QTest::newRow("three parts") << "1.2.3" << "1.2.3.0";
        QTest::newRow("five parts") << "1.2.3.4.5" << "1.2.3.4";
        QTest::newRow("empty second part") << "1..3.4" << "";
        QTest::newRow("above 255") << "300.2.3.4" << "255.2.3.4";
        QTest::newRow("not numbers") << "a.b.c.d" << "0.0.0.0";
    }
    // Setting a text never reads past its parts; an empty one of the first three empties the text.
    void address_text()
    {
        QFETCH(QString, given);
        QFETCH(QString, text);
        IpAddressWidget editor;
        editor.setText(QStringLiteral("9.9.9.9"));
        editor.setText(given);
        QCOMPARE(editor.text(), text);
    }

    // Typed digits: focus entering a box selects it, a "0" is replaced, and past 25 the focus moves on
    // (except from the last box).
    void address_typing_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("box");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("focus_after");
        QTest::newRow("3 stays") << "3" << 0 << 3 << 0;
        QTest::newRow("25 stays") << "25" << 1 << 25 << 1;
        QTest::newRow("30 moves") << "30" << 0 << 30 << 1;
        QTest::newRow("192 moves") << "192" << 2 << 192 << 3;
        QTest::newRow("last box keeps focus") << "200" << 3 << 200 << 3;
    }
    void address_typing()
    {
        QFETCH(QString, typed);
        QFETCH(int, box);
        QFETCH(int, value);
        QFETCH(int, focus_after);
        IpAddressWidget editor;
        editor.setText(QStringLiteral("0.0.0.0"));
        editor.show();
        QApplication::setActiveWindow(&editor);
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        // Focus changes go through the window system, so the box's focus is awaited rather than
        // assumed.
        editor.box(box)->setFocus();
        QTRY_VERIFY(editor.box(box)->hasFocus());
        // As after a click into the box: the "0" is not selected, the cursor stands behind it.
        editor.box(box)->findChild<QLineEdit *>()->deselect();
        editor.box(box)->findChild<QLineEdit *>()->end(false);
        // Each key goes to whatever widget has focus at that moment, so a jump to the next box
        // mid-typing sends the later digits there.
        for (const QChar c : typed)
            QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
        // The value and the shown text must agree, which rules out a leading "0" left from the
        // replaced zero.
        QCOMPARE(editor.box(box)->value(), value);
        QCOMPARE(editor.box(box)->text(), QString::number(value));
        QVERIFY2(editor.box(focus_after)->hasFocus(), qPrintable(typed));
    }

    void focus_in_selects_the_box()
    {
        IpAddressWidget editor;
        editor.setText(QStringLiteral("10.20.30.40"));
        editor.show();
        QApplication::setActiveWindow(&editor);
        QVERIFY(QTest::qWaitForWindowActive(&editor));
        editor.box(1)->setFocus();
        QTRY_VERIFY(editor.box(1)->hasFocus());
        // Focus entering box 1 selected its 20, so typing 7 replaces it entirely and the address
        // reads 10.7.30.40.
        QTest::keyClick(QApplication::focusWidget(), '7');
        QCOMPARE(editor.box(1)->value(), 7);
        QCOMPARE(editor.text(), QStringLiteral("10.7.30.40"));
    }

    // Direct page: 0.0.0.0 keeps the stored address, the port is still written, and the live
    // endpoint is the address in effect, not 0.0.0.0.
    void save_with_unset_address()
    {
        tavrin_widget page(&state);
        QCOMPARE(page.endpoint->tcp_ip->text(), QStringLiteral("127.0.1.40"));
        QCOMPARE(page.endpoint->tcp_port->text(), QStringLiteral("2000"));
        page.endpoint->tcp_ip->setText(QStringLiteral("0.0.0.0"));
        page.endpoint->tcp_port->setText(QStringLiteral("2600"));
        page.endpoint->rtsp_ip->setText(QStringLiteral("127.0.1.42"));
        QTest::mouseClick(page.save_button, Qt::LeftButton);
        QCOMPARE(ip_value("/TAVRIN_TCP/IP").toString(), QStringLiteral("127.0.1.40"));
        QCOMPARE(ip_value("/TAVRIN_TCP/PORT").toString(), QStringLiteral("2600"));
        QCOMPARE(ip_value("/TAVRIN_RTSP/IP").toString(), QStringLiteral("127.0.1.42"));
        QCOMPARE(state.direct().tcp_ip, QStringLiteral("127.0.1.40"));
        QCOMPARE(state.direct().tcp_port, QStringLiteral("2600"));
        QCOMPARE(state.direct().rtsp_ip, QStringLiteral("127.0.1.42"));
    }

    // An empty box empties the address, which is written as such; ports outside 1-65535 and an
    // empty port are not written.
    void save_empty_address_and_bad_ports_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stored");
        QTest::newRow("empty") << "" << "2000";
        QTest::newRow("zero") << "0" << "2000";
        QTest::newRow("above 65535") << "100000" << "2000";
        QTest::newRow("65536") << "65536" << "2000";
        QTest::newRow("letters") << "20a0" << "2000";
        QTest::newRow("65535") << "65535" << "65535";
        QTest::newRow("1") << "1" << "1";
    }
    void save_empty_address_and_bad_ports()
    {
        QFETCH(QString, port);
        QFETCH(QString, stored);
        tavrin_widget page(&state);
        // Clearing box 1 of the RTSP editor makes the whole RTSP address empty.
        page.endpoint->rtsp_ip->box(1)->clear();
        page.endpoint->tcp_port->setText(port);
        // save() is called directly. Ports 1 and 65535 are stored, while 0, 65536, 100000, letters
        // and an empty port leave the seeded 2000 in both the file and the state.
        page.save();
        QCOMPARE(ip_value("/TAVRIN_TCP/PORT").toString(), stored);
        QCOMPARE(state.direct().tcp_port, stored);
        // isValid shows the RTSP key is still present, now holding an empty string, rather than
        // removed.
        QVERIFY(ip_value("/TAVRIN_RTSP/IP").isValid());
        QCOMPARE(ip_value("/TAVRIN_RTSP/IP").toString(), QString());
    }

    void port_editor_refuses_what_no_port_is()
    {
        tavrin_widget page(&state);
        page.show();
        page.endpoint->tcp_port->clear();
        // The sixth digit of 655351 does not get in, and the leading x of x99999 is refused. 99999
        // itself can be typed, but it is not acceptable input, and port_text() then returns empty.
        QTest::keyClicks(page.endpoint->tcp_port, QStringLiteral("655351"));
        QCOMPARE(page.endpoint->tcp_port->text(), QStringLiteral("65535"));
        page.endpoint->tcp_port->clear();
        QTest::keyClicks(page.endpoint->tcp_port, QStringLiteral("x99999"));
        QCOMPARE(page.endpoint->tcp_port->text(), QStringLiteral("99999"));
        QVERIFY(!page.endpoint->tcp_port->hasAcceptableInput());
        QVERIFY(page.endpoint->port_text().isEmpty());
    }

    void cloud_page_loads_and_saves_its_keys()
    {
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/IP"), QStringLiteral("127.0.1.43"));
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_TCP/PORT"), 8082);
        write_setting(ip_ini_path(), QStringLiteral("/CLOUD_RTSP/IP"), QStringLiteral("127.0.1.44"));
        write_setting(ip_ini_path(), QStringLiteral("/UID"), QStringLiteral("AB12"));
        // The direct endpoint is set to "untouched" so the last check can show the cloud page
        // never writes it.
        state.set_direct({QStringLiteral("untouched"), {}, {}});
        could_connect_widget page(&state);
        QCOMPARE(page.endpoint->tcp_ip->text(), QStringLiteral("127.0.1.43"));
        QCOMPARE(page.endpoint->tcp_port->text(), QStringLiteral("8082"));
        QCOMPARE(page.endpoint->rtsp_ip->text(), QStringLiteral("127.0.1.44"));
        QCOMPARE(page.device_id->text(), QStringLiteral("AB12"));

        page.device_id->clear();
        page.endpoint->rtsp_ip->setText(QStringLiteral("0.0.0.0"));
        page.endpoint->tcp_ip->setText(QStringLiteral("127.0.1.45"));
        page.save();
        QCOMPARE(ip_value("/UID").toString(), QStringLiteral("AB12"));
        QCOMPARE(ip_value("/CLOUD_RTSP/IP").toString(), QStringLiteral("127.0.1.44"));
        QCOMPARE(ip_value("/CLOUD_TCP/IP").toString(), QStringLiteral("127.0.1.45"));
        // A non-empty device id does replace the stored UID.
        page.device_id->setText(QStringLiteral("CD34"));
        page.save();
        QCOMPARE(ip_value("/UID").toString(), QStringLiteral("CD34"));
        QCOMPARE(state.direct().tcp_ip, QStringLiteral("untouched"));
    }

    // Showing a page selects its mode, in memory and in config.ini; the last one shown wins.
    void showing_a_page_selects_its_mode()
    {
        QTabWidget tabs;
        // addTab reparents both pages into tabs, so they are destroyed with it.
        auto *direct = new tavrin_widget(&state);
        auto *cloud = new could_connect_widget(&state);
        tabs.addTab(direct, QStringLiteral("tavrin"));
        tabs.addTab(cloud, QStringLiteral("4G cloud"));
        // With index 1 current, the cloud page is the first one shown, giving mode 2; switching to
        // index 0 shows the direct page and gives 1.
        tabs.setCurrentIndex(1);
        tabs.resize(1100, 700);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        QCOMPARE(state.connection_mode(), 2);
        QCOMPARE(read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).toInt(), 2);
        tabs.setCurrentIndex(0);
        QCOMPARE(state.connection_mode(), 1);
        QCOMPARE(read_setting(config_ini_path(), QStringLiteral("/CONN_MODE")).toInt(), 1);

        // The buttons sit under the address editor, "connect" to the right of "save".
        QTest::qWait(50);
        const QRect editor = direct->endpoint->geometry();
        // save sits 5 px right of and 50 px below the editor's bottom-right corner, and connect
        // sits 15 px right of save.
        QCOMPARE(direct->save_button->pos(), QPoint(editor.right() + 5, editor.bottom() + 50));
        QCOMPARE(direct->connect_button->x(), direct->save_button->geometry().right() + 15);

        // on_table_visible_changed(true) resets the button to "connect" whatever it read before,
        // while false leaves the text as it was.
        direct->connect_button->setText(QStringLiteral("stop connect"));
        direct->on_table_visible_changed(false);
        QCOMPARE(direct->connect_button->text(), QStringLiteral("stop connect"));
        direct->on_table_visible_changed(true);
        QCOMPARE(direct->connect_button->text(), QStringLiteral("connect"));

        // Screenshots of both pages go to test-artefacts in the build folder for a person to look
        // at; nothing compares them.
        const QString artefacts = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(artefacts);
        tabs.grab().save(artefacts + QStringLiteral("/connection_page_direct.png"));
        tabs.setCurrentIndex(1);
        QTest::qWait(50);
        tabs.grab().save(artefacts + QStringLiteral("/connection_page_cloud.png"));
    }
};

// The pages are real widgets, so this needs a full QApplication, not the GUI-less main.
QTEST_MAIN(test_connection_pages)
#include "test_connection_pages.moc"
