// operator_tables: prints the guide's tables made from the program's input tables, or rewrites them
// in the guides.
//
//   operator_tables [--zh]                 print the three tables (English, or Chinese)
//   operator_tables --update GUIDE.md...   rewrite the tables between their markers in each guide
//                                          (Chinese for a name ending in "_zh.md")
#include "operator_tables.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <cstdio>

// Two modes: with "--update" as the first argument it rewrites the marked tables in the guides it
// is given; otherwise it prints all three tables, each between its markers, in English or, with
// "--zh", in Chinese.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program's own name, so an empty list means no options were given.
    QStringList args = QCoreApplication::arguments().mid(1);
    QTextStream out(stdout);
    // UTF-8 output keeps the Chinese table text and the arrow and dash characters intact.
    out.setCodec("UTF-8");
    QTextStream err(stderr);

    if (!args.isEmpty() && args.first() == QLatin1String("--update")) {
        args.removeFirst();
        if (args.isEmpty()) {
            err << "operator_tables --update needs the guides to rewrite\n";
            // Exit status 2 means the command line was wrong; 1 means at least one guide failed.
            return 2;
        }
        // Stays 0 only if every guide could be read, had markers for all three tables, and was
        // written when it changed.
        int status = 0;
        for (const QString &path : args) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                err << path << ": " << file.errorString() << "\n";
                status = 1;
                continue;
            }
            const QString before = QString::fromUtf8(file.readAll());
            file.close();
            QString after = before;
            for (const QString &name : guide_table_names()) {
                bool found = false;
                // The tables are replaced one after another in the same text. The language comes
                // from the path, so "operator_zh.md" gets the Chinese tables.
                after = with_guide_block(after, name, guide_table(name, language_of_guide(path)), &found);
                // A missing marker pair leaves that table as it was. The other tables are still
                // replaced, and the file is still written.
                if (!found) {
                    err << path << ": no markers for the " << name << " table\n";
                    status = 1;
                }
            }
            // A guide that already matches is not rewritten and is not reported as updated.
            if (after == before)
                continue;
            // Truncate keeps a shorter new text from leaving the tail of the old one behind.
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(after.toUtf8()) < 0) {
                err << path << ": " << file.errorString() << "\n";
                status = 1;
                continue;
            }
            out << "updated " << path << "\n";
        }
        return status;
    }

    const bool chinese = args.contains(QStringLiteral("--zh"));
    // Only "--zh" may be given here. Both "--zh --zh" and any other word fail the size check.
    if (args.size() > (chinese ? 1 : 0)) {
        err << "usage: operator_tables [--zh] | --update GUIDE.md...\n";
        return 2;
    }
    const guide_language language = chinese ? guide_language::chinese : guide_language::english;
    for (const QString &name : guide_table_names())
        out << guide_block_begin(name) << guide_table(name, language) << guide_block_end(name) << "\n\n";
    return 0;
}
