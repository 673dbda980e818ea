// The operator's guides against the program's input tables: a key, a default controller mapping or a
// mapping-dialog function that changes in the code without the guides fails here.
#include "input_rules.h"
#include "operator_tables.h"

#include <QFile>
#include <QSet>
#include <QtTest>

namespace {

// Reads a guide from docs/ in the source tree. A file that cannot be opened gives an empty string,
// which tables_are_the_programs reports as not readable.
QString read_guide(const QString &name)
{
    QFile file(QStringLiteral(TERVANE_SOURCE_DIR "/docs/") + name);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// The cells of each row of a markdown table, header and separator left out.
QList<QStringList> table_rows(const QString &table)
{
    QList<QStringList> rows;
    // Empty lines are dropped first, so index 2 is the first data row after the header and
    // separator even when blank lines surround them.
    const QStringList lines = table.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (int i = 2; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        // Lines without a pipe at both ends, such as prose around the table, are skipped.
        if (!line.startsWith(QLatin1Char('|')) || !line.endsWith(QLatin1Char('|')))
            continue;
        // Drops the outer pipes, then splits on the inner ones: "| `A` | fire |" gives the cells
        // "`A`" and "fire". A pipe inside a cell would split that cell too.
        line = line.mid(1, line.size() - 2);
        QStringList cells;
        for (const QString &cell : line.split(QLatin1Char('|')))
            cells << cell.trimmed();
        rows << cells;
    }
    return rows;
}

QString unquoted(QString text)
{
    // Removes every backtick, so "`Button01`" becomes "Button01".
    return text.remove(QLatin1Char('`'));
}

} // namespace

class test_operator_guide : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tables_are_the_programs_data()
    {
        QTest::addColumn<QString>("guide");
        QTest::addColumn<QString>("table");
        // One row per guide and table, named like "operator.md keyboard".
        for (const char *guide : {"operator.md", "operator_zh.md"}) {
            for (const QString &table : guide_table_names())
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(guide), table)))
                    << QString::fromLatin1(guide) << table;
        }
    }

    // Each generated table in each guide is exactly what the program's tables give today.
    void tables_are_the_programs()
    {
        QFETCH(QString, guide);
        QFETCH(QString, table);
        const QString text = read_guide(guide);
        QVERIFY2(!text.isEmpty(), qPrintable(guide + QStringLiteral(" not readable")));
        bool found = false;
        // Takes the text between the table's markers; found says whether the markers exist at all.
        const QString in_guide = guide_block(text, table, &found);
        QVERIFY2(found, qPrintable(QStringLiteral("%1 lacks the markers of the %2 table").arg(guide, table)));
        // Exact comparison with the table generated in the guide's own language.
        QVERIFY2(in_guide == guide_table(table, language_of_guide(guide)),
                 qPrintable(QStringLiteral("the %1 table of docs/%2 differs from the program's; rewrite it with "
                                           "operator_tables --update docs/operator.md docs/operator_zh.md")
                                .arg(table, guide)));
    }

    // Read back as an operator reads it: every key that does something is named once, every default
    // mapping is a row, every function of the mapping dialog is explained, and no cell is empty.
    void guide_names_every_input()
    {
        for (const char *guide : {"operator.md", "operator_zh.md"}) {
            const QString text = read_guide(QString::fromLatin1(guide));
            bool found = false;

            QStringList keys_in_guide;
            for (const QStringList &row : table_rows(guide_block(text, QStringLiteral("keyboard"), &found))) {
                QCOMPARE(row.size(), 2);
                QVERIFY2(!row[1].isEmpty(), qPrintable(row[0]));
                const QString keys = unquoted(row[0]);
                // A range such as "A … D" expands from the first character of each end, inclusive,
                // giving A, B, C and D.
                if (keys.contains(QStringLiteral(" … "))) {
                    const QStringList ends = keys.split(QStringLiteral(" … "));
                    QCOMPARE(ends.size(), 2);
                    for (QChar c = ends[0].at(0); c <= ends[1].at(0); c = QChar(c.unicode() + 1))
                        keys_in_guide << QString(c);
                } else {
                    // Otherwise the alternatives are separated by " / ", and each one is a key.
                    keys_in_guide << keys.split(QStringLiteral(" / "));
                }
            }
            QStringList keys_in_program;
            for (int key : keys_with_effect())
                keys_in_program << guide_key_name(key);
            // The set comparison ignores duplicates; the size comparison that follows catches a
            // key named twice in the guide.
            QCOMPARE(QSet<QString>(keys_in_guide.begin(), keys_in_guide.end()),
                     QSet<QString>(keys_in_program.begin(), keys_in_program.end()));
            QCOMPARE(keys_in_guide.size(), keys_in_program.size());
            QVERIFY(keys_in_guide.contains(QStringLiteral("P")));

            const QList<QStringList> mapping = table_rows(guide_block(text, QStringLiteral("controller"), &found));
            QCOMPARE(mapping.size(), default_joystick_mapping().size());
            for (int i = 0; i < mapping.size(); ++i) {
                QCOMPARE(mapping[i].size(), 3);
                // Rows follow the order of default_joystick_mapping. The first cell must begin
                // with the backticked input and may continue after it.
                QVERIFY(mapping[i][0].startsWith(QLatin1Char('`') + default_joystick_mapping()[i].first + QLatin1Char('`')));
                QCOMPARE(unquoted(mapping[i][1]), default_joystick_mapping()[i].second);
                QVERIFY2(!mapping[i][2].isEmpty(), qPrintable(mapping[i][1]));
            }

            const QList<QStringList> actions = table_rows(guide_block(text, QStringLiteral("actions"), &found));
            QStringList names;
            for (const QStringList &row : actions) {
                QCOMPARE(row.size(), 2);
                QVERIFY2(!row[1].isEmpty(), qPrintable(row[0]));
                names << unquoted(row[0]);
            }
            // The action names must match joystick_action_names in the same order.
            QCOMPARE(names, joystick_action_names());
        }
    }

    // The markers are found and replaced where they are, and a guide without them is reported.
    void block_replacement()
    {
        // A document with text before and after a keyboard block.
        const QString doc = QStringLiteral("intro\n") + guide_block_begin(QStringLiteral("keyboard")) +
                            QStringLiteral("old\n") + guide_block_end(QStringLiteral("keyboard")) +
                            QStringLiteral("\noutro\n");
        bool found = false;
        const QString updated = with_guide_block(doc, QStringLiteral("keyboard"), QStringLiteral("new\n"), &found);
        QVERIFY(found);
        QCOMPARE(guide_block(updated, QStringLiteral("keyboard"), &found), QStringLiteral("new\n"));
        QVERIFY(updated.startsWith(QStringLiteral("intro\n")));
        QVERIFY(updated.endsWith(QStringLiteral("\noutro\n")));
        // The same document has no controller block, so found must come back false.
        with_guide_block(doc, QStringLiteral("controller"), QStringLiteral("new\n"), &found);
        QVERIFY(!found);
    }
};

// No widgets are used here, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(test_operator_guide)
#include "test_operator_guide.moc"
