/*
 * Drives the ip_config_widget page and its table delegates offscreen, with synthetic mouse events
 * and direct delegate calls. The save-button cases build a bare QTableView with a ButtonDelegate
 * on column 1. They check that a click counts only when both the press and the release land inside
 * the cell, inset by a 4-pixel margin. The read-only case asks each column's delegate of a filled
 * page row for an editor. The language case installs and removes the program's translation and
 * waits for the page's texts to follow. Each case builds its own widgets, so the cases need no
 * order.
 */
#include "ButtonDelegate.h"
#include "ReadOnlyDelegate.h"
#include "ip_config_widget.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTranslator>
#include <QtTest>

// The table's two delegates and the page's texts, offscreen and without sending anything: these tests never
// search, so no datagram leaves the machine.
class test_ip_config_widgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void save_button_clicks_data()
    {
        // Both points are added to the cell's visualRect top-left. So (4,4) is the first pixel
        // inside the inset, and (3,10) lies one pixel left of it.
        QTest::addColumn<QPoint>("press");   // offset from the cell's top-left corner
        QTest::addColumn<QPoint>("release");
        QTest::addColumn<bool>("clicked");
        QTest::newRow("inside") << QPoint(20, 10) << QPoint(22, 11) << true;
        QTest::newRow("on the inset corner") << QPoint(4, 4) << QPoint(4, 4) << true;
        QTest::newRow("in the 4-pixel margin") << QPoint(3, 10) << QPoint(3, 10) << false;
        // A click needs both ends inside: a press inside with a release in the top margin counts
        // as nothing, and so does the reverse in the next row.
        QTest::newRow("released in the margin") << QPoint(20, 10) << QPoint(20, 2) << false;
        QTest::newRow("pressed in the margin") << QPoint(20, 2) << QPoint(20, 10) << false;
    }

    void save_button_clicks()
    {
        QFETCH(QPoint, press);
        QFETCH(QPoint, release);
        QFETCH(bool, clicked);
        QStandardItemModel model(2, 2);
        QTableView table;
        table.setModel(&model);
        // A 120x30 cell leaves room for every offset in the data, the largest being (22,11).
        table.setColumnWidth(1, 120);
        table.setRowHeight(1, 30);
        ButtonDelegate delegate(QStringLiteral("save"));
        table.setItemDelegateForColumn(1, &delegate);
        table.resize(400, 200);
        table.show();
        // visualRect is read only after the window is exposed, so it reflects the laid-out cell.
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        // The spy starts after show, so only the press and release below can produce a signal.
        QSignalSpy spy(&delegate, &ButtonDelegate::clicked);
        const QModelIndex cell = model.index(1, 1);
        const QRect rect = table.visualRect(cell);
        // Events go to the viewport, whose coordinates visualRect uses; the view passes them on to
        // the delegate of the cell under the point.
        QTest::mousePress(table.viewport(), Qt::LeftButton, {}, rect.topLeft() + press);
        QTest::mouseRelease(table.viewport(), Qt::LeftButton, {}, rect.topLeft() + release);
        QCOMPARE(spy.count(), clicked ? 1 : 0);
        // The signal's first argument must be the clicked cell's index (row 1, column 1).
        if (clicked)
            QCOMPARE(spy[0][0].toModelIndex(), cell);
    }

    void read_only_columns_open_no_editor()
    {
        ip_config_widget page;
        auto *table = page.findChild<QTableView *>(QStringLiteral("tableView"));
        QList<QStandardItem *> items;
        // One row of six items whose texts are shaped like the page's columns, with an empty last
        // item.
        for (const char *text : {"IPCamera", "10.1.2.3", "255.255.255.0", "10.1.2.1", "0:e0:4c:5:a:ff", ""})
            items << new QStandardItem(QString::fromLatin1(text));
        page.model()->appendRow(items);
        // Only columns col_ip through col_gateway may yield an editor; every other column's
        // delegate must return null.
        for (int column = 0; column < ip_config_widget::column_count; ++column) {
            const QModelIndex index = page.model()->index(0, column);
            QStyleOptionViewItem option;
            option.rect = table->visualRect(index);
            // createEditor is called directly, so no edit trigger or focus is involved; any editor
            // it returns is deleted at once.
            QWidget *editor = table->itemDelegate(index)->createEditor(table->viewport(), option, index);
            QCOMPARE(editor != nullptr, column >= ip_config_widget::col_ip && column <= ip_config_widget::col_gateway);
            delete editor;
        }
        QVERIFY(qobject_cast<ReadOnlyDelegate *>(table->itemDelegateForColumn(ip_config_widget::col_mac)));
        QVERIFY(qobject_cast<ButtonDelegate *>(table->itemDelegateForColumn(ip_config_widget::col_operate)));
    }

    void texts_follow_the_language()
    {
        ip_config_widget page;
        // Before any translator is installed, the page shows its source strings, and the tip
        // label's red comes from its style sheet.
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("searchBtn"))->text(), QStringLiteral("ip search"));
        QCOMPARE(page.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("DEVICE"));
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("tipLabel"))->styleSheet(), QStringLiteral("color:red"));
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(TERVANE_BINARY_DIR "/app/tervane_zh.qm")));
        // Installing a translator posts a language-change event; QTRY_COMPARE spins the event loop
        // until the page has retranslated.
        QCoreApplication::installTranslator(&translator);
        QTRY_COMPARE(page.findChild<QPushButton *>(QStringLiteral("searchBtn"))->text(), QStringLiteral("IP搜索"));
        // Header 4 reads the same in both languages, while header 5 and the refresh button change.
        QCOMPARE(page.model()->headerData(4, Qt::Horizontal).toString(), QStringLiteral("MAC"));
        QCOMPARE(page.model()->headerData(5, Qt::Horizontal).toString(), QStringLiteral("操作"));
        QCOMPARE(page.findChild<QPushButton *>(QStringLiteral("pushButton_searchlocal"))->text(), QStringLiteral("刷新"));
        // Removing the translator triggers another language-change event, which brings the source
        // strings back.
        QCoreApplication::removeTranslator(&translator);
        QTRY_COMPARE(page.findChild<QPushButton *>(QStringLiteral("searchBtn"))->text(), QStringLiteral("ip search"));
    }
};

QTEST_MAIN(test_ip_config_widgets)
#include "test_ip_config_widgets.moc"
