#pragma once

#include <QWidget>

class QSpinBox;

// IPv4 address editor: four boxes 0-255 separated by dots. Typing moves on by itself: a box whose
// value passes 25 hands the focus to the next one (no valid byte has a fourth digit after that).
class IpAddressWidget : public QWidget
{
    Q_OBJECT

public:
    explicit IpAddressWidget(QWidget *parent = nullptr);

    // The four values joined by "."; empty when one of the first three boxes is empty.
    QString text() const;
    // Box i takes the decimal value of part i; boxes without a part are cleared.
    void setText(const QString &text);

    QSpinBox *box(int index) const { return boxes[index]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int index_of(QObject *watched) const;

    QSpinBox *boxes[4] = {nullptr, nullptr, nullptr, nullptr};
};
