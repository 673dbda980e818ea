#include "panel_test_support.h"

#include "adjustable_view.h"
#include "gimbal_command_server.h"
#include "gimbal_state.h"
#include "layout_rules.h"

#include <varnak/gimbal_settings.h>
#include <varnak/tcp.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <memory>

// The tuning view against the simulator's command port: the gain and limit bytes that reach the
// gimbal for what an engineer types, where every field sits, and how it looks.
namespace {

const QString gimbal_address = QStringLiteral("127.0.5.3");
const QByteArray ten_each(6, char(10));

} // namespace

class test_adjustable_view : public QObject
{
    Q_OBJECT

    gimbal_state state;
    std::unique_ptr<gimbal_command_server> server;
    std::unique_ptr<gimbal_settings> gimbal;
    std::unique_ptr<adjustable_view> tuning;
    QList<int> commands; // command ids of the frames the gimbal applied, in arrival order

    // Waits for `count` more frames at the command port; false when they do not come.
    bool wait_frames(int count)
    {
        const int target = commands.size() + count;
        return QTest::qWaitFor([&] { return commands.size() >= target; }, 5000);
    }

    void type_into(QLineEdit *field, const QString &text)
    {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A desktop that writes decimals with a comma must not change what the fields accept.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        server = std::make_unique<gimbal_command_server>(&state, 1);
        QVERIFY2(server->listen(QHostAddress(gimbal_address), 0), qPrintable(server->errorString()));
        connect(server.get(), &gimbal_command_server::frame_applied, this,
                [this] { commands << state.snapshot().last_command; });
        gimbal = std::make_unique<gimbal_settings>(gimbal_address, QString::number(server->port()));
        QTRY_VERIFY_WITH_TIMEOUT(gimbal->tcp_link->getIsConnected(), 5000);
        QTRY_COMPARE(server->client_count(), 1);
        tuning = std::make_unique<adjustable_view>(nullptr, gimbal.get());
        tuning->resize(1280, 720);
        tuning->show();
        QVERIFY(QTest::qWaitForWindowExposed(tuning.get()));
    }

    void cleanupTestCase()
    {
        tuning.reset();
        gimbal.reset();
        server.reset();
        QLocale::setDefault(QLocale::c());
    }

    // Every field back at its initial text before each case.
    void init()
    {
        for (auto &axis : tuning->gain_fields)
            for (QLineEdit *field : axis)
                field->setText(QStringLiteral("1.0"));
        const char *limits[] = {"40", "-40", "150", "-150"};
        for (int i = 0; i < 4; ++i)
            tuning->limit_fields[i]->setText(QString::fromLatin1(limits[i]));
    }

    void initial_texts_send_tens_and_full_limits()
    {
        QTest::ignoreMessage(QtDebugMsg, "x_commit_slot");
        QTest::ignoreMessage(QtDebugMsg, "X array: 0a 0a 0a 0a 0a 0a");
        Q_EMIT tuning->commit_buttons[0]->pressed();
        Q_EMIT tuning->commit_buttons[1]->pressed();
        Q_EMIT tuning->commit_buttons[2]->pressed();
        Q_EMIT tuning->limit_commit->pressed();
        QVERIFY(wait_frames(4));
        QCOMPARE(commands.mid(commands.size() - 4), (QList<int>{0xA1, 0xA2, 0xA3, 0xA4}));
        const gimbal_snapshot s = state.snapshot();
        for (const QByteArray &axis : s.tuning)
            QCOMPARE(axis, ten_each);
        QCOMPARE(s.limits, QByteArray::fromHex("28289696"));
    }

    void gain_entry_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown"); // what the field holds after the keys
        QTest::addColumn<int>("byte");      // -1: the axis must not be sent

        QTest::newRow("2.3 in single precision") << "2.3" << "2.3" << 23;
        QTest::newRow("highest gain") << "25.5" << "25.5" << 255;
        QTest::newRow("zero") << "0" << "0" << 0;
        QTest::newRow("0.1") << "0.1" << "0.1" << 1;
        QTest::newRow("12.7") << "12.7" << "12.7" << 127;
        QTest::newRow("second decimal refused") << "1.25" << "1.2" << 12;
        QTest::newRow("above range stays typed") << "30" << "30" << -1;
        QTest::newRow("exponent stays typed") << "9e9" << "9e9" << -1;
        QTest::newRow("decimal comma refused") << "2,3" << "23" << 230;
        QTest::newRow("empty") << "" << "" << -1;
    }

    void gain_entry()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, byte);
        QLineEdit *field = tuning->gain_fields[1][2]; // y speed loop Ki
        type_into(field, typed);
        QCOMPARE(field->text(), shown);
        const QByteArray y_before = state.snapshot().tuning[1];
        if (byte < 0) {
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^y gains not sent: .*\"%1\"")
                                                                    .arg(QRegularExpression::escape(shown))));
            const int first = commands.size();
            Q_EMIT tuning->commit_buttons[1]->pressed();
            // The z commit right after is the marker: frames keep their order on the link, so a y frame
            // would arrive before it.
            Q_EMIT tuning->commit_buttons[2]->pressed();
            QVERIFY(wait_frames(1));
            QCOMPARE(commands.mid(first), QList<int>{0xA3});
            QCOMPARE(state.snapshot().tuning[1], y_before);
        } else {
            Q_EMIT tuning->commit_buttons[1]->pressed();
            QVERIFY(wait_frames(1));
            QCOMPARE(commands.last(), 0xA2);
            QByteArray expected = ten_each;
            expected[2] = char(byte);
            QCOMPARE(state.snapshot().tuning[1], expected);
        }
    }

    void limits_data()
    {
        QTest::addColumn<int>("field"); // x upper, x lower, z upper, z lower
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QByteArray>("sent");

        QTest::newRow("x lower -25") << 1 << "-25" << "" << QByteArray::fromHex("19289696");
        QTest::newRow("z upper 10") << 2 << "10" << "" << QByteArray::fromHex("2828960a");
        QTest::newRow("x lower -5") << 1 << "-5" << "tmp1 error 5" << QByteArray();
        QTest::newRow("x lower -45 cannot be typed") << 1 << "-45" << "tmp1 error 4" << QByteArray();
        QTest::newRow("x upper 4") << 0 << "4" << "tmp2 error 4" << QByteArray();
        QTest::newRow("z lower -5") << 3 << "-5" << "tmp3 error 5" << QByteArray();
        QTest::newRow("z upper 9") << 2 << "9" << "tmp4 error 9" << QByteArray();
        QTest::newRow("z upper empty") << 2 << "" << "tmp4 error 0" << QByteArray();
    }

    void limits()
    {
        QFETCH(int, field);
        QFETCH(QString, typed);
        QFETCH(QString, error);
        QFETCH(QByteArray, sent);
        type_into(tuning->limit_fields[field], typed);
        if (!error.isEmpty()) {
            const QByteArray before = state.snapshot().limits;
            QTest::ignoreMessage(QtDebugMsg, qPrintable(error));
            const int first = commands.size();
            Q_EMIT tuning->limit_commit->pressed();
            Q_EMIT tuning->commit_buttons[0]->pressed();
            QVERIFY(wait_frames(1));
            QCOMPARE(commands.mid(first), QList<int>{0xA1});
            QCOMPARE(state.snapshot().limits, before);
        } else {
            Q_EMIT tuning->limit_commit->pressed();
            QVERIFY(wait_frames(1));
            QCOMPARE(commands.last(), 0xA4);
            QCOMPARE(state.snapshot().limits, sent);
        }
    }

    void layout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QRect>>("rects");
        // x position Kp caption, z electric Ki field, x/y/z commit, z upper caption, x lower field, limit
        // commit, return and rescale buttons.
        QTest::newRow("1280x720") << QSize(1280, 720)
                                  << QList<QRect>{{64, 65, 213, 30},   {1129, 390, 128, 30}, {277, 455, 128, 30},
                                                  {703, 455, 128, 30}, {1129, 455, 128, 30}, {916, 520, 213, 30},
                                                  {277, 585, 128, 30}, {1129, 650, 128, 30}, {1255, 0, 25, 25},
                                                  {1255, 35, 25, 25}};
        // "z upper limit [10,150]" is wider than W/6 here: its caption reaches left into the gap before
        // its column and still ends where its field begins.
        QTest::newRow("800x600") << QSize(800, 600)
                                 << QList<QRect>{{40, 54, 133, 25},  {705, 324, 80, 25}, {173, 378, 80, 25},
                                                 {439, 378, 80, 25}, {705, 378, 80, 25}, {566, 432, 139, 25},
                                                 {173, 486, 80, 25}, {705, 540, 80, 25}, {775, 0, 25, 25},
                                                 {775, 35, 25, 25}};
    }

    void layout()
    {
        QFETCH(QSize, size);
        QFETCH(QList<QRect>, rects);
        // The fonts the operator sees: below them the fields would grow past the proportions.
        panel_test::use_program_style();
        tuning->resize(size);
        QCoreApplication::processEvents();
        QCOMPARE(tuning->size(), size);
        QWidget *widgets[] = {tuning->gain_captions[0][0], tuning->gain_fields[2][5], tuning->commit_buttons[0],
                              tuning->commit_buttons[1],   tuning->commit_buttons[2], tuning->limit_captions[2],
                              tuning->limit_fields[1],     tuning->limit_commit,      tuning->return_button,
                              tuning->rescale_button};
        for (int i = 0; i < rects.size(); ++i)
            QCOMPARE(widgets[i]->geometry(), rects[i]);
        QCOMPARE(tuning->return_button->iconSize(), QSize(25, 25));

        // A press where each commit button is drawn reaches the gimbal as that button's command.
        const int first = commands.size();
        for (int i : {2, 3, 4, 7}) {
            QWidget *hit = tuning->childAt(rects[i].center());
            QCOMPARE(hit, widgets[i]);
            QTest::mousePress(hit, Qt::LeftButton, Qt::NoModifier, hit->rect().center());
            QTest::mouseRelease(hit, Qt::LeftButton, Qt::NoModifier, hit->rect().center());
        }
        QVERIFY(wait_frames(4));
        QCOMPARE(commands.mid(first), (QList<int>{0xA1, 0xA2, 0xA3, 0xA4}));
        qApp->setStyleSheet(QString());
        tuning->resize(1280, 720);
    }

    // At every size the operator may see it, in both languages: each text shown is whole, and the
    // editing face gives way to the compact one only where it cannot be shown whole.
    void legible_at_every_size_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("compact");

        // The tile the view area gives the tuning view at connect in a 1280x720 window: the first camera
        // view large, the tuning view the first tile of the column.
        QVector<layout_view> views(4);
        for (int i = 0; i < 4; ++i)
            views[i] = {i == 0 || i == 3, i};
        const layout_result connect = compute_layout(views, 0, false, 1280, 720, layout_state());
        QSize tile;
        for (const layout_step &step : connect.steps)
            if (step.index == 3 && step.kind == layout_step::place)
                tile = step.geometry.size();
        QCOMPARE(tile, QSize(256, 144));

        for (bool chinese : {false, true}) {
            const char *language = chinese ? "zh" : "en";
            QTest::addRow("tile %s", language) << chinese << tile << true;
            QTest::addRow("full %s", language) << chinese << QSize(1280, 720) << false;
            // H/24 is 16 here, less than the text: the fields keep their text's height.
            QTest::addRow("wide and low %s", language) << chinese << QSize(1280, 400) << false;
            // Too narrow for "commit" in a W/10 field.
            QTest::addRow("narrow %s", language) << chinese << QSize(480, 720) << true;
        }
    }

    void legible_at_every_size()
    {
        QFETCH(bool, chinese);
        QFETCH(QSize, size);
        QFETCH(bool, compact);
        QTranslator translator;
        QVERIFY(panel_test::set_language(translator, chinese));
        panel_test::use_program_style();
        tuning->retranslate();
        tuning->gain_fields[2][3]->setText(QStringLiteral("12.7"));
        tuning->limit_fields[3]->setText(QStringLiteral("-90"));
        tuning->resize(size);
        QCoreApplication::processEvents();
        const QImage image = tuning->grab().toImage();
        const QString face = size.width() == 256 ? QStringLiteral("tile")
                                                 : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QVERIFY(image.save(panel_test::artefact(
            QStringLiteral("tuning_view_%1_%2.png").arg(face, chinese ? QStringLiteral("zh") : QStringLiteral("en")))));

        QCOMPARE(tuning->compact(), compact);
        int texts = 0;
        for (QWidget *child : tuning->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!child->isVisibleTo(tuning.get()))
                continue;
            QString text;
            int frame = 2; // the style's 1-pixel border on each side
            if (auto *label = qobject_cast<QLabel *>(child)) {
                text = label->text();
                frame = 0;
            } else if (auto *button = qobject_cast<QPushButton *>(child)) {
                text = button->text();
            } else if (auto *field = qobject_cast<QLineEdit *>(child)) {
                text = field->text();
            }
            QVERIFY2(tuning->rect().contains(child->geometry()), qPrintable(text));
            if (text.isEmpty())
                continue;
            ++texts;
            const QFontMetrics metrics = child->fontMetrics();
            const int advance = metrics.horizontalAdvance(text);
            QVERIFY2(advance + frame <= child->width(),
                     qPrintable(QStringLiteral("\"%1\" %2 wide in %3").arg(text).arg(advance).arg(child->width())));
            QVERIFY2(metrics.height() <= child->height(),
                     qPrintable(QStringLiteral("\"%1\" %2 high in %3").arg(text).arg(metrics.height()).arg(child->height())));
        }

        if (compact) {
            // Everything the compact face has is shown at the tile: title, hint, 3 x (letter + 6 gains),
            // two ranges; the values are the fields' current texts.
            QCOMPARE(texts, 2 + 3 * 7 + 2);
            QCOMPARE(tuning->compact_gains[2][3]->text(), QStringLiteral("12.7"));
            QVERIFY2(tuning->compact_limits[1]->text().endsWith(QStringLiteral("-90\u2026150")),
                     qPrintable(tuning->compact_limits[1]->text()));
            QVERIFY(!tuning->gain_fields[0][0]->isVisibleTo(tuning.get()));
            QVERIFY(!tuning->limit_commit->isVisibleTo(tuning.get()));
            QCOMPARE(tuning->compact_hint->text().startsWith(QLatin1String("enlarge to edit")), !chinese);
        } else {
            // 18 captions and fields, 4 limit captions and fields, 4 commit buttons.
            QCOMPARE(texts, 2 * 18 + 2 * 4 + 4);
            QVERIFY(!tuning->compact_title->isVisibleTo(tuning.get()));
            // The proportional place of each field is kept; only its height may be more than H/24.
            const int r = size.height() / 11;
            QCOMPARE(tuning->gain_fields[1][2]->geometry().topLeft(),
                     QPoint(size.width() / 20 + 3 * (size.width() / 6), r * 3));
            QVERIFY(tuning->gain_fields[1][2]->height() >= size.height() / 24);
            QCOMPARE(tuning->gain_captions[0][0]->text() != QLatin1String("x position loop Kp"), chinese);
            QCOMPARE(tuning->limit_commit->text() != QLatin1String("commit"), chinese);
        }

        qApp->setStyleSheet(QString());
        panel_test::set_language(translator, false);
        tuning->retranslate();
        tuning->resize(1280, 720);
    }
};

QTEST_MAIN(test_adjustable_view)
#include "test_adjustable_view.moc"
