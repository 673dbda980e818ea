/*
 * Exercises load_style_sheet and locate_data_file together with the compiled translation
 * catalogue. Style sheets are read from the Qt resource system and checked for a marker string and
 * for UTF-8 decoding. The locator tests switch the working directory to a temporary folder and
 * restore it before comparing results.
 */
#include "resource_locator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

class test_resource_locator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void style_sheets_come_from_resources_data()
    {
        QTest::addColumn<QString>("resource");
        QTest::addColumn<QString>("marker");
        QTest::newRow("application") << ":/theme/qss/mystyle.qss" << "#121922";
        QTest::newRow("buttons") << ":/theme/qss/button.qss" << "#44BBF8";
        QTest::newRow("live view") << ":/theme/qss/realtimeview.qss" << "QPushButton";
        // An empty marker is contained in any string, so in this row only the existence check
        // carries weight.
        QTest::newRow("carried, unused") << ":/theme/qss/style5.qss" << "";
    }

    void style_sheets_come_from_resources()
    {
        QFETCH(QString, resource);
        QFETCH(QString, marker);
        QVERIFY(QFile::exists(resource));
        QVERIFY(load_style_sheet(resource).contains(marker));
    }

    void application_sheet_is_utf8()
    {
        // The marker is non-ASCII, so it only matches when the sheet is decoded as UTF-8.
        QVERIFY(load_style_sheet(":/theme/qss/mystyle.qss").contains(QStringLiteral("宋体")));
    }

    void missing_sheet_is_empty() { QVERIFY(load_style_sheet(":/theme/qss/none.qss").isEmpty()); }

    void working_directory_comes_first()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QFile file(dir.filePath("tervane_zh.qm"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString found = locate_data_file("tervane_zh.qm");
        // Restored before QCOMPARE, because a failed comparison returns from the function and
        // would leave the process in a folder that is about to be deleted.
        QDir::setCurrent(old);
        // canonicalFilePath resolves links in the temporary path, so a relative or differently
        // spelled result still compares equal.
        QCOMPARE(QFileInfo(found).canonicalFilePath(), QFileInfo(file).canonicalFilePath());
    }

    // A file found nowhere is named in a warning with every place searched, not silently replaced.
    void missing_file_is_reported()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString old = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Resources/img/none\\.png not found; looked for "
                                                               ".*/Resources/img/none\\.png, .*/share/tervane/"
                                                               "Resources/img/none\\.png, ")));
        // The name is passed with a leading slash while the expected warning starts with
        // Resources/, so the locator must strip the slash before searching and reporting.
        const QString path = locate_data_file(QStringLiteral("/Resources/img/none.png"));
        QDir::setCurrent(old);
        QVERIFY(!QFileInfo::exists(path));
    }

    // The build compiles the translation source; the result is a loadable catalogue.
    void translation_catalogue_loads()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(TERVANE_QM_FILE)));
        QVERIFY(!translator.isEmpty());
    }
};

QTEST_GUILESS_MAIN(test_resource_locator)
#include "test_resource_locator.moc"
