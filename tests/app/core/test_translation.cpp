#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>

// The Chinese translation must cover every user-visible text of the program as it stands: lupdate run
// over the sources against a copy of the translation file may find nothing left unfinished.
class test_translation : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void no_text_left_untranslated()
    {
        QTemporaryDir work;
        QVERIFY(work.isValid());
        const QString ts = work.filePath(QStringLiteral("tervane_zh.ts"));
        QVERIFY(QFile::copy(QStringLiteral(TERVANE_SOURCE_DIR "/app/translations/tervane_zh.ts"), ts));
        QFile::setPermissions(ts, QFile::ReadOwner | QFile::WriteOwner);

        QProcess lupdate;
        lupdate.start(QStringLiteral(LUPDATE_PROGRAM), {QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                                                         QStringLiteral("none"), QStringLiteral(TERVANE_SOURCE_DIR "/app"),
                                                         QStringLiteral("-ts"), ts});
        QVERIFY(lupdate.waitForFinished(60000));
        QCOMPARE(lupdate.exitCode(), 0);

        QFile file(ts);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY(text.contains(QStringLiteral("<name>tervaneClass</name>")));
        QStringList missing;
        const QRegularExpression unfinished(
            QStringLiteral("<source>([^<]*)</source>\\s*<translation type=\"(unfinished|vanished)\""),
            QRegularExpression::DotMatchesEverythingOption);
        auto it = unfinished.globalMatch(text);
        while (it.hasNext())
            missing << it.next().captured(1);
        // A plural text whose translation was never written is not marked unfinished: its empty form
        // would replace the English text with nothing.
        const QRegularExpression empty(
            QStringLiteral("<source>([^<]*)</source>\\s*<translation>(\\s*|\\s*<numerusform>\\s*</numerusform>\\s*)</translation>"));
        auto blank = empty.globalMatch(text);
        while (blank.hasNext())
            missing << blank.next().captured(1);
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("untranslated: ") + missing.join(QStringLiteral(" | "))));
    }

    void compiled_file_translates()
    {
        QTranslator translator;
        QVERIFY(translator.load(QStringLiteral(TERVANE_BINARY_DIR "/app/tervane_zh.qm")));
        QCOMPARE(translator.translate("tervaneClass", "language(&L)"), QStringLiteral("语言(&L)"));
        QCOMPARE(translator.translate("tervane", "Upload Config"), QStringLiteral("上传配置"));
        QCOMPARE(translator.translate("upload_dialog", "%n photo(s) queued", nullptr, 3), QStringLiteral("已排队 %n 张照片"));
        QCOMPARE(translator.translate("tervane", "operator's guide"), QStringLiteral("操作手册"));
    }
};

QTEST_GUILESS_MAIN(test_translation)
#include "test_translation.moc"
