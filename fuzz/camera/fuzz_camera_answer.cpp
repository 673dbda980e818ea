#include "camera/camera_answer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fuzz_check.h"

// Each lookup against the same rule written the plain way, on whole QStrings and std::strings
// instead of the station's line references.
namespace {

QString plain_find_value(const QByteArray &answer, const QString &key)
{
    if (answer.isEmpty())
        return QString();
    for (const QString &line : QString::fromUtf8(answer).split(QLatin1Char('\n'))) {
        if (!line.contains(key))
            continue;
        const QString value = line.section(QLatin1Char('='), 1, 1);
        return value.isNull() ? QString::fromLatin1("", 0) : value; // a found line never gives a null text
    }
    return QString();
}

QStringList plain_file_paths(const QByteArray &answer)
{
    QStringList paths;
    const int found = qMin(camera_answer::to_int(plain_find_value(answer, QStringLiteral("found")), 0), 100);
    for (int i = 0; i < found; ++i) {
        const QString path = plain_find_value(answer, QStringLiteral("items[%1].FilePath").arg(i));
        if (path.isNull())
            break;
        paths << path;
    }
    return paths;
}

QStringList plain_photo_paths(const QByteArray &answer)
{
    QStringList paths;
    if (answer.isEmpty())
        return paths;
    const QStringList lines = QString::fromUtf8(answer).split(QLatin1Char('\n'));
    const int found = camera_answer::to_int(plain_find_value(answer, QStringLiteral("found")), 0);
    for (int i = 1; i <= found && i < lines.size(); ++i) {
        const QStringList fields = lines.at(i).split(QLatin1Char('\t'));
        if (fields.size() < 2)
            break;
        paths << fields.at(1);
    }
    return paths;
}

bool plain_is_ok(const QByteArray &answer)
{
    const std::string text(answer.constData(), size_t(answer.size()));
    const char *blank = " \t\n\v\f\r";
    size_t from = 0;
    for (;;) {
        const size_t end = text.find('\n', from);
        const std::string line = text.substr(from, end == std::string::npos ? std::string::npos : end - from);
        const size_t first = line.find_first_not_of(blank);
        if (first != std::string::npos && line.substr(first, line.find_last_not_of(blank) + 1 - first) == "OK")
            return true;
        if (end == std::string::npos)
            return false;
        from = end + 1;
    }
}

} // namespace

// Input: a key up to the first NUL byte, then the camera's answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\0');
    const QString key = QString::fromUtf8(split < 0 ? QByteArray("mode") : input.left(split));
    const QByteArray answer = split < 0 ? input : input.mid(split + 1);

    const QString value = camera_answer::find_value(answer, key);
    const QString expected = plain_find_value(answer, key);
    FUZZ_CHECK(value == expected && value.isNull() == expected.isNull());
    FUZZ_CHECK(value.isNull() || QString::fromUtf8(answer).contains(key)); // only from a line holding the key
    FUZZ_CHECK(!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('=')));
    camera_answer::to_int(value, -1);

    const QStringList files = camera_answer::file_paths(answer);
    FUZZ_CHECK(files.size() <= 100 && files == plain_file_paths(answer));
    const QStringList photos = camera_answer::photo_paths(answer);
    FUZZ_CHECK(photos == plain_photo_paths(answer));
    for (const QString &path : photos + files) {
        const QString bare = camera_answer::without_line_ends(path);
        // A value on its way into a request: no line end left, nothing else removed.
        FUZZ_CHECK(!bare.contains(QLatin1Char('\r')) && !bare.contains(QLatin1Char('\n')));
        FUZZ_CHECK(bare.size() == path.size() - path.count(QLatin1Char('\r')) - path.count(QLatin1Char('\n')));
    }

    // Success needs a line that is "OK" and nothing else but white space, wherever that line is.
    const bool ok = camera_answer::is_ok(answer);
    FUZZ_CHECK(ok == plain_is_ok(answer));
    FUZZ_CHECK(ok == camera_answer::is_ok("junk\n" + answer));
    return 0;
}
