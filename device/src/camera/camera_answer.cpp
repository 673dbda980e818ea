#include "camera_answer.h"

#include <QVector>

namespace camera_answer
{
namespace
{
// Example: key "found" and line "x.found=3=y" give "3", the text from the first "=" up to the next
// one. A line that merely contains key inside a longer name also matches, so the first such line
// wins.
QString value_in_lines(const QVector<QStringRef> &lines, const QString &key)
{
    for (const QStringRef &line : lines) {
        if (!line.contains(key))
            continue;
        const int first = line.indexOf(QLatin1Char('='));
        if (first < 0)
            return QString::fromLatin1("", 0);
        const int next = line.indexOf(QLatin1Char('='), first + 1);
        const QStringRef value = next < 0 ? line.mid(first + 1) : line.mid(first + 1, next - first - 1);
        QString text = value.toString();
        // An empty slice can come back null, so it is made empty; otherwise a key that is present
        // would look like a missing one.
        if (text.isNull())
            text = QString::fromLatin1("", 0);
        return text;
    }
    return QString();
}
} // namespace

QString find_value(const QByteArray &answer, const QString &key)
{
    if (answer.isEmpty())
        return QString();
    const QString text = QString::fromUtf8(answer);
    return value_in_lines(text.splitRef(QLatin1Char('\n')), key);
}

int to_int(const QString &value, int missing)
{
    const QString trimmed = value.trimmed();
    if (trimmed.isEmpty())
        return missing;
    bool ok = false;
    const int number = trimmed.toInt(&ok, 10);
    return ok ? number : 0;
}

QStringList file_paths(const QByteArray &answer, int limit)
{
    QStringList paths;
    if (answer.isEmpty())
        return paths;
    const QString text = QString::fromUtf8(answer);
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    // A garbled count must not make us loop for billions of items.
    const int found = qMin(to_int(value_in_lines(lines, QStringLiteral("found")), 0), limit);
    for (int i = 0; i < found; ++i) {
        const QString path = value_in_lines(lines, QStringLiteral("items[%1].FilePath").arg(i));
        if (path.isNull())
            break;
        paths.append(path);
    }
    return paths;
}

QStringList photo_paths(const QByteArray &answer)
{
    QStringList paths;
    if (answer.isEmpty())
        return paths;
    const QString text = QString::fromUtf8(answer);
    const QVector<QStringRef> lines = text.splitRef(QLatin1Char('\n'));
    const int found = to_int(value_in_lines(lines, QStringLiteral("found")), 0);
    for (int i = 1; i <= found && i < lines.size(); ++i) {
        const QVector<QStringRef> fields = lines.at(i).split(QLatin1Char('\t'));
        if (fields.size() < 2)
            break;
        paths.append(fields.at(1).toString());
    }
    return paths;
}
QString without_line_ends(const QString &value)
{
    QString plain = value;
    plain.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    return plain;
}

bool is_ok(const QByteArray &answer)
{
    for (const QByteArray &line : answer.split('\n')) {
        if (line.trimmed() == "OK")
            return true;
    }
    return false;
}
} // namespace camera_answer
