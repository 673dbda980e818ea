/*
 * Re-emits each byte text, decoded as UTF-8, as an emitInfo signal.
 */
#include "InfoThread.h"

InfoThread::InfoThread(QObject *parent)
    : QThread(parent)
{
}

void InfoThread::sendInfo(const QByteArray &text)
{
    Q_EMIT emitInfo(QString::fromUtf8(text));
}
