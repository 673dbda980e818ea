#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

// The station's parser appends to the list it is given and must agree with the literal reading.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 2048)
        return 0; // many times the longest list a message carries; the literal reading is quadratic
    gimbal_settings &station = fuzz_station();
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), int(size));
    IdentifyObject *held = new IdentifyObject;
    QList<IdentifyObject *> list{held};
    station.mqttMsgIdentifyParse(text, list);

    FUZZ_CHECK(list.first() == held);
    const QList<IdentifyObject> expected = literal_parse(text);
    FUZZ_CHECK(list.size() == expected.size() + 1);
    for (int i = 0; i < expected.size(); ++i) {
        const IdentifyObject *o = list.at(i + 1);
        const IdentifyObject &e = expected.at(i);
        FUZZ_CHECK(o->left == e.left && o->top == e.top && o->right == e.right && o->bottom == e.bottom);
        FUZZ_CHECK(o->label == e.label);
    }
    qDeleteAll(list);
    return 0;
}
