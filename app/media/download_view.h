#pragma once

#include "basic_view.h"

class QLabel;

// The "download interface" sub-window (view id 2), so far only its frame in the view area: the
// caption, the two corner buttons and the refresh entry point the view area calls when it opens it.
// The file search, the list and the transfers come with the media download view.
class download_view : public basic_view
{
    Q_OBJECT

public:
    explicit download_view(QMdiArea *area);

    void retranslate() override;

Q_SIGNALS:
    void update_view();

public Q_SLOTS:
    void refresh_list();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *caption = nullptr;
};
