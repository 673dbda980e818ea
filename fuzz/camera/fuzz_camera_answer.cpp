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
    camera_answer::photo_paths(answer);
    return 0;
}
