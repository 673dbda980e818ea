/*
 * Builds a menu with two submenus, one for filters and one for enhancements, plus a checkable
 * 180-degree turn. Each submenu is an exclusive group of checkable actions, and each action
 * carries the decode thread's selection name as its data. Choosing an action hands its name or
 * state to the decode thread. Before each showing, the checks are set from the thread's current
 * selection.
 */
#include "picture_menu.h"

#include "decode_thread.h"

#include <QActionGroup>

namespace {

// Selection names as the decode thread knows them; the empty name is "none".
const char *const filter_names[] = {"", "box_filter", "gaussian_blur", "median_blur", "average_blur"};
const char *const enhance_names[] = {"", "histogram", "lapras", "log"};

// Actions are added in the order of names, so index i of group->actions() carries names[i].
// retranslate relies on this order for its texts.
QActionGroup *make_group(QMenu *menu, const char *const *names, int count)
{
    auto *group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int i = 0; i < count; ++i) {
        QAction *action = menu->addAction(QString());
        action->setCheckable(true);
        action->setData(QString::fromLatin1(names[i]));
        group->addAction(action);
    }
    return group;
}

} // namespace

picture_menu::picture_menu(decode_thread *thread_, QWidget *parent)
    : QMenu(parent)
    , thread(thread_)
{
    setObjectName(QStringLiteral("picture_menu"));
    filter_menu = addMenu(QString());
    // std::size counts the array entries, so every name in the array gets an action.
    filters = make_group(filter_menu, filter_names, int(std::size(filter_names)));
    enhance_menu = addMenu(QString());
    enhancements = make_group(enhance_menu, enhance_names, int(std::size(enhance_names)));
    invert_action = addAction(QString());
    invert_action->setCheckable(true);

    // triggered comes only from the operator's choice and not from setChecked, so show_current
    // marking an action sends nothing back to the thread.
    connect(filters, &QActionGroup::triggered, this,
            [this](QAction *a) { thread->set_filter_name(a->data().toString()); });
    connect(enhancements, &QActionGroup::triggered, this,
            [this](QAction *a) { thread->set_enhance_name(a->data().toString()); });
    connect(invert_action, &QAction::toggled, this, [this](bool on) { thread->set_invert(on); });
    connect(this, &QMenu::aboutToShow, this, &picture_menu::show_current);
    retranslate();
    show_current();
}

void picture_menu::retranslate()
{
    setTitle(tr("Picture"));
    filter_menu->setTitle(tr("Filter"));
    enhance_menu->setTitle(tr("Enhancement"));
    const QList<QAction *> f = filters->actions();
    f[0]->setText(tr("No filter"));
    f[1]->setText(tr("Box filter"));
    f[2]->setText(tr("Gaussian blur"));
    f[3]->setText(tr("Median blur"));
    f[4]->setText(tr("Average blur"));
    const QList<QAction *> e = enhancements->actions();
    e[0]->setText(tr("No enhancement"));
    e[1]->setText(tr("Histogram equalisation"));
    e[2]->setText(tr("Laplacian sharpening"));
    e[3]->setText(tr("Logarithmic"));
    invert_action->setText(tr("Turn by 180 degrees"));
}

void picture_menu::show_current()
{
    const frame_selection now = thread->selection();
    // An unknown name means no processing, so "none" is marked for it.
    auto mark = [](QActionGroup *group, const QString &name) {
        // The first action carries the empty name, which is the "none" entry used when no name
        // matches.
        QAction *none = group->actions().first();
        QAction *match = none;
        for (QAction *a : group->actions()) {
            if (a->data().toString() == name)
                match = a;
        }
        match->setChecked(true);
    };
    mark(filters, now.filter_name);
    mark(enhancements, now.enhance_name);
    // toggled does fire on setChecked. Blocking it keeps the refresh from sending the same invert
    // state back to the thread.
    const QSignalBlocker quiet(invert_action);
    invert_action->setChecked(now.invert);
}
