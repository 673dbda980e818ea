#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>

namespace {
// The recognised-object rule in its most literal form: cut each parsed group out of the text and
// search again from the start. The station's parser walks forward instead; both must agree.
QList<IdentifyObject> literal_parse(QString text)
{
    QList<IdentifyObject> out;
    while (text.contains(QLatin1Char('('))) {
        const int b = text.indexOf(QLatin1Char('('));
        const int c = text.indexOf(QLatin1Char(')'), b + 1);
        if (c < 0)
            break;
        IdentifyObject o;
        const QStringList parts = text.mid(b + 1, c - b - 1).split(QLatin1Char(','), Qt::KeepEmptyParts);
        if (parts.size() == 5) {
            o.left = parts[0].toInt();
            o.top = parts[1].toInt();
            o.right = parts[2].toInt();
            o.bottom = parts[3].toInt();
            o.label = parts[4];
        }
        out.append(o);
        text.remove(b, c - b + 1);
    }
    return out;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
