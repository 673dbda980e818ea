/*
 * Starts and stops the decode thread: start sets running before the thread starts; stop clears it,
 * ends the event loop and waits for the thread to finish.
 */
#include "decode_thread.h"

#include "basic_view.h"

#include <QDebug>

decode_thread::decode_thread(codec *, basic_view *view)
{
    connect(this, &decode_thread::send_img, view, &basic_view::recv_img);
}

decode_thread::~decode_thread()
{
    if (isRunning())
        stop_decode();
}

void decode_thread::start_decode()
{
    qDebug("start decode thread");
    running = true;
    start(QThread::InheritPriority);
}

void decode_thread::stop_decode()
{
    qDebug("stop decode thread");
    running = false;
    quit();
    wait();
}
