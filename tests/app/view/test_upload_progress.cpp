// The photo counter panel of the live view: its texts, its counters, dragging it, and its Chinese face.
#include "image_difference.h"
#include "uploadProgressWidget.h"

#include <QDir>
#include <QLabel>
#include <QTranslator>
#include <QtTest>

class test_upload_progress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void counters()
    {
        QWidget area;
        area.resize(640, 360);
        uploadProgressWidget panel(&area);
        QCOMPARE(panel.download_label->text(), QStringLiteral("download:"));
        QCOMPARE(panel.upload_label->text(), QStringLiteral("upload:"));
        QCOMPARE(panel.download_count->text(), QStringLiteral("0/0"));
        QCOMPARE(panel.upload_count->text(), QStringLiteral("0/0"));
        panel.updateDownloadNum(2, 3);
        panel.updateUploadNum(17, 120);
        QCOMPARE(panel.download_count->text(), QStringLiteral("2/3"));
        QCOMPARE(panel.upload_count->text(), QStringLiteral("17/120"));
        // The two counters are independent.
        panel.updateDownloadNum(3, 3);
        QCOMPARE(panel.upload_count->text(), QStringLiteral("17/120"));
    }

    void drag_stays_inside_the_view()
    {
        QWidget area;
        area.resize(640, 360);
        uploadProgressWidget panel(&area);
        panel.setGeometry(0, 0, 250, 50);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));

        QTest::mousePress(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QMouseEvent move(QEvent::MouseMove, QPoint(110, 60), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &move);
        QCOMPARE(panel.pos(), QPoint(100, 50));
        // Far beyond the bottom-right corner: held at the edge.
        QMouseEvent far(QEvent::MouseMove, QPoint(2000, 2000), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &far);
        QCOMPARE(panel.geometry(), QRect(640 - 250, 360 - 50, 250, 50));
        QTest::mouseRelease(&panel, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        // Moves without a held button do not drag.
        const QPoint kept = panel.pos();
        QMouseEvent loose(QEvent::MouseMove, QPoint(-500, -500), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&panel, &loose);
        QCOMPARE(panel.pos(), kept);
    }

    // The panel shows a kept picture of itself between changes: after each change it must look
    // exactly as a new panel with the same counts, never like the counts before.
    void kept_look_follows_the_counts()
    {
        QWidget area;
        area.resize(400, 120);
        area.setStyleSheet(QStringLiteral("background: #405060;"));
        uploadProgressWidget panel(&area);
        panel.setGeometry(10, 10, 250, 50);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QTRY_VERIFY(!panel.painting_live());
        const QImage at_zero = panel.grab().toImage();
        const int composed = panel.looks_composed();
        QCOMPARE(panel.grab().toImage(), at_zero);
        QCOMPARE(panel.looks_composed(), composed);

        panel.updateDownloadNum(7, 8);
        panel.updateUploadNum(5, 12);
        QTRY_VERIFY(!panel.painting_live());
        QVERIFY(panel.looks_composed() > composed);
        const QImage kept = panel.grab().toImage();
        QVERIFY(max_channel_difference(kept, at_zero) > 60);

        QWidget fresh_area;
        fresh_area.resize(400, 120);
        fresh_area.setStyleSheet(QStringLiteral("background: #405060;"));
        uploadProgressWidget fresh(&fresh_area);
        fresh.setGeometry(10, 10, 250, 50);
        fresh.updateDownloadNum(7, 8);
        fresh.updateUploadNum(5, 12);
        QVERIFY(fresh.painting_live());
        const int off = max_channel_difference(kept, fresh.grab().toImage());
        QVERIFY2(off >= 0 && off <= rounding, qPrintable(QString::number(off)));
    }

    void chinese_and_picture()
    {
        QTranslator chinese;
        QVERIFY(chinese.load(QStringLiteral(TERVANE_BINARY_DIR "/app/tervane_zh.qm")));
        QCoreApplication::installTranslator(&chinese);
        QWidget area;
        area.resize(400, 120);
        // A style sheet of the view behind it must not paint over the counters.
        area.setStyleSheet(QStringLiteral("background: #405060;"));
        uploadProgressWidget panel(&area);
        panel.setGeometry(0, 0, 250, 50);
        panel.updateDownloadNum(4, 5);
        panel.updateUploadNum(3, 4);
        QCOMPARE(panel.download_label->text(), QStringLiteral("下载:"));
        QCOMPARE(panel.upload_label->text(), QStringLiteral("上传:"));
        // Kept for a person to look at: both rows readable, nothing clipped.
        const QString dir = QStringLiteral(TERVANE_BINARY_DIR "/test-artefacts");
        QDir().mkpath(dir);
        QVERIFY(area.grab().save(dir + QStringLiteral("/upload_progress.png")));
        QCoreApplication::removeTranslator(&chinese);
        panel.retranslate();
        QCOMPARE(panel.upload_label->text(), QStringLiteral("upload:"));
    }
};

QTEST_MAIN(test_upload_progress)
#include "test_upload_progress.moc"
