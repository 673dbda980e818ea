#include "camera/camera_answer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

// Input: a key up to the first NUL byte, then the camera's answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), int(size));
    const int split = input.indexOf('\0');
    const QString key = QString::fromUtf8(split < 0 ? QByteArray("mode") : input.left(split));
    const QByteArray answer = split < 0 ? input : input.mid(split + 1);

    const QString value = camera_answer::find_value(answer, key);
    if (!value.isNull() && !QString::fromUtf8(answer).contains(key))
        __builtin_trap(); // a value can only come from a line holding the key
    camera_answer::to_int(value, -1);
    if (camera_answer::file_paths(answer).size() > 100)
        __builtin_trap();
    for (const QString &path : camera_answer::photo_paths(answer) + camera_answer::file_paths(answer)) {
        const QString plain = camera_answer::without_line_ends(path);
        if (plain.contains(QLatin1Char('\r')) || plain.contains(QLatin1Char('\n')))
            __builtin_trap(); // a value on its way into a request
    }
    // Success needs a line that is "OK" and nothing else but white space.
    if (camera_answer::is_ok(answer) && !answer.contains("OK"))
        __builtin_trap();
    if (camera_answer::is_ok(answer) != camera_answer::is_ok("junk\n" + answer))
        __builtin_trap();
    return 0;
}
