#pragma once

#include <QImage>
#include <QThread>

class basic_view;
class codec;

// One decode thread per camera stream. For now the thread only starts and stops with the video link;
// decoding, processing and the video watchdog come with the decode pipeline, so no frame is sent yet.
class decode_thread : public QThread
{
    Q_OBJECT

public:
    decode_thread(codec *source, basic_view *view);
    ~decode_thread() override;

    void start_decode();
    // Returns once the thread has ended.
    void stop_decode();

    bool running = false;

Q_SIGNALS:
    void send_img(QImage img);
};
