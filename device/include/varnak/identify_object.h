#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One object recognised on board: its box in pixels of the first video stream and a label.
// Handed over as QList<IdentifyObject*> by gimbal_settings::identifyRec_sig, whose sender keeps
// ownership (see there): receivers read the objects and never delete them.
class IdentifyObject
{
public:
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    QString label;
};

Q_DECLARE_METATYPE(IdentifyObject *)
