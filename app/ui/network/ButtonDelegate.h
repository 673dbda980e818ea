#pragma once

#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

// Draws a push button inside a table cell and reports a click on it: a press and a release that both
// fall inside the button, which is the cell inset by 4 pixels on every side.
class ButtonDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ButtonDelegate(const QString &text, QObject *parent = nullptr);

    void set_text(const QString &text);
    static QRect button_rect(const QRect &cell);

    // The cell is a button, never a text field.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

Q_SIGNALS:
    void clicked(const QModelIndex &index);

private:
    QString text;
    QPersistentModelIndex pressed;
};
