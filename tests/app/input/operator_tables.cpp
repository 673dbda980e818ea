#include "operator_tables.h"

#include "input_rules.h"

#include <QKeySequence>
#include <QMap>
#include <QRegularExpression>

#include <cstdlib>
#include <tuple>

namespace {

QString pick(guide_language language, const char *english, const char *chinese)
{
    return language == guide_language::chinese ? QString::fromUtf8(chinese) : QString::fromUtf8(english);
}

// What a key does, in the operator's words. Every action a key has has a text: an action given a key
// without one leaves the guide test failing on an empty cell, and one added to the program leaves the
// compiler warning about this switch.
QString key_effect_text(const key_effect &e, guide_language l)
{
    switch (e.action) {
    case operator_action::steer_up:
    case operator_action::steer_down:
    case operator_action::steer_left:
    case operator_action::steer_right: {
        const int percent = std::abs(e.speed) / 100;
        const bool up = e.action == operator_action::steer_up;
        const bool down = e.action == operator_action::steer_down;
        const bool left = e.action == operator_action::steer_left;
        const char *en = up ? "up" : down ? "down" : left ? "left" : "right";
        const char *zh = up ? "向上" : down ? "向下" : left ? "向左" : "向右";
        if (l == guide_language::chinese)
            return QStringLiteral("按住时云台%1转动（全速的 %2%）").arg(QString::fromUtf8(zh)).arg(percent);
        return QStringLiteral("Steer %1 while held (%2 % of full speed)").arg(QLatin1String(en)).arg(percent);
    }
    case operator_action::zoom_in: return pick(l, "Zoom in while held", "按住时放大");
    case operator_action::zoom_out: return pick(l, "Zoom out while held", "按住时缩小");
    case operator_action::focus_add: return pick(l, "Focus + while held", "按住时聚焦+");
    case operator_action::focus_sub: return pick(l, "Focus − while held", "按住时聚焦-");
    case operator_action::focus_auto: return pick(l, "Automatic focusing", "自动对焦");
    case operator_action::next_effect:
        return pick(l, "Next image effect of the gimbal (1, 2, 0, 1, …)", "切换云台图像效果（1、2、0、1……）");
    case operator_action::follow_head: return pick(l, "Follow the nose", "跟随机头");
    case operator_action::toggle_video: return pick(l, "Record the video: start or stop", "录像：开始或停止");
    case operator_action::take_photo:
        return pick(l, "Take a photo on the camera, in the gimbal menu's capture mode",
                    "按云台菜单的拍照模式在相机上拍照");
    case operator_action::go_back: return pick(l, "Back to the middle", "一键回中");
    case operator_action::go_down: return pick(l, "Go down", "一键向下");
    case operator_action::track_first_stream:
        return pick(l, "Tracking mode on or off, first camera (sends one-key track)",
                    "跟踪模式开或关，第一路相机（发送一键跟踪）");
    case operator_action::track_second_stream:
        return pick(l, "Tracking mode on or off, second camera (sends one-key track)",
                    "跟踪模式开或关，第二路相机（发送一键跟踪）");
    case operator_action::track_index:
        return pick(l, "Track the recognised object with this number", "跟踪该编号的识别目标");
    case operator_action::leave_full_screen: return pick(l, "Leave full screen", "退出全屏");
    // No key has these; the controller table explains those it offers.
    case operator_action::track_focused:
    case operator_action::track_mode:
    case operator_action::zoom_reset:
    case operator_action::full_screen:
    case operator_action::switch_view:
    case operator_action::power_off:
    case operator_action::none: break;
    }
    return QString();
}

// The mapping dialog's action names in the operator's words; empty for a name the guide does not know.
QString action_text(const QString &action, guide_language l)
{
    static const QMap<QString, std::pair<const char *, const char *>> texts = {
        {QStringLiteral("fullscreen"), {"Full screen on or off", "全屏开或关"}},
        {QStringLiteral("track"), {"Tracking mode on or off, camera of the large view (sends one-key track)",
                                   "跟踪模式开或关，大画面的相机（发送一键跟踪）"}},
        {QStringLiteral("one_key_down"), {"Go down", "一键向下"}},
        {QStringLiteral("one_key_center"), {"Back to the middle", "一键回中"}},
        {QStringLiteral("shot"), {"Take a photo on the camera, in the gimbal menu's capture mode",
                                  "按云台菜单的拍照模式在相机上拍照"}},
        {QStringLiteral("record"), {"Record the video: start or stop", "录像：开始或停止"}},
        {QStringLiteral("switch_view"), {"Make the small camera view the large one", "把小画面切换为大画面"}},
        {QStringLiteral("zoom_to_one"), {"Reset the zoom", "变焦复位"}},
        {QStringLiteral("follow_nose"), {"Follow the nose", "跟随机头"}},
        {QStringLiteral("zoom_in"), {"Zoom in while held", "按住时放大"}},
        {QStringLiteral("zoom_out"), {"Zoom out while held", "按住时缩小"}},
        {QStringLiteral("right"), {"Steer right; the further the stick, the faster", "向右转动，摇杆推得越远越快"}},
        {QStringLiteral("left"), {"Steer left; the further the stick, the faster", "向左转动，摇杆推得越远越快"}},
        {QStringLiteral("up"), {"Steer up; the further the stick, the faster", "向上转动，摇杆推得越远越快"}},
        {QStringLiteral("down"), {"Steer down; the further the stick, the faster", "向下转动，摇杆推得越远越快"}},
        {QStringLiteral("focus_auto"), {"Automatic focusing", "自动对焦"}},
        {QStringLiteral("focus_add"), {"Focus + while held", "按住时聚焦+"}},
        {QStringLiteral("focus_sub"), {"Focus − while held", "按住时聚焦-"}},
        {QStringLiteral("NULL"), {"Nothing", "无动作"}},
    };
    const auto it = texts.find(action);
    if (it == texts.end())
        return QString();
    return pick(l, it->first, it->second);
}

// "Axis2n (axis 2, −)", "POV1 (hat ↑)", "Button05".
QString input_text(const QString &input, guide_language l)
{
    const QString code = QLatin1Char('`') + input + QLatin1Char('`');
    static const QRegularExpression axis(QStringLiteral("^Axis(\\d+)([pn])$"));
    const QRegularExpressionMatch a = axis.match(input);
    if (a.hasMatch()) {
        const bool positive = a.captured(2) == QLatin1String("p");
        if (l == guide_language::chinese)
            return QStringLiteral("%1（轴 %2 %3向）").arg(code, a.captured(1), positive ? QStringLiteral("正") : QStringLiteral("负"));
        return QStringLiteral("%1 (axis %2, %3)").arg(code, a.captured(1), positive ? QStringLiteral("+") : QStringLiteral("−"));
    }
    static const QMap<QString, QString> hat = {{QStringLiteral("POV1"), QStringLiteral("↑")},
                                               {QStringLiteral("POV2"), QStringLiteral("→")},
                                               {QStringLiteral("POV4"), QStringLiteral("↓")},
                                               {QStringLiteral("POV8"), QStringLiteral("←")}};
    if (hat.contains(input))
        return l == guide_language::chinese ? QStringLiteral("%1（方向帽 %2）").arg(code, hat.value(input))
                                            : QStringLiteral("%1 (hat %2)").arg(code, hat.value(input));
    return code;
}

QString table_line(const QStringList &cells)
{
    return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |\n");
}

QString table_head(const QStringList &titles)
{
    QStringList rules;
    for (int i = 0; i < titles.size(); ++i)
        rules << QStringLiteral("---");
    return table_line(titles) + table_line(rules);
}

// Rows keep the order of the program's actions (steering up, down, left, right first).
std::tuple<int, int> row_order(const key_effect &e)
{
    return {int(e.action), e.speed};
}

QString keyboard_table(guide_language l)
{
    // Keys with the same effect share a row; the digits differ only in the object they pick.
    struct row
    {
        key_effect effect;
        QList<int> keys;
    };
    QList<row> rows;
    for (int key : keys_with_effect()) {
        const key_effect e = key_effect_for(key);
        bool placed = false;
        for (row &r : rows) {
            if (r.effect.action == e.action && r.effect.speed == e.speed) {
                r.keys << key;
                placed = true;
                break;
            }
        }
        if (!placed)
            rows.append(row{e, {key}});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const row &a, const row &b) { return row_order(a.effect) < row_order(b.effect); });

    QString out = table_head(l == guide_language::chinese ? QStringList{QStringLiteral("按键"), QStringLiteral("作用")}
                                                          : QStringList{QStringLiteral("Key"), QStringLiteral("What it does")});
    for (const row &r : rows) {
        QStringList names;
        bool consecutive_digits = r.keys.size() > 2;
        for (int i = 0; i < r.keys.size(); ++i) {
            names << QLatin1Char('`') + guide_key_name(r.keys[i]) + QLatin1Char('`');
            if (r.keys[i] < Qt::Key_0 || r.keys[i] > Qt::Key_9 || (i > 0 && r.keys[i] != r.keys[i - 1] + 1))
                consecutive_digits = false;
        }
        const QString keys = consecutive_digits ? names.first() + QStringLiteral(" … ") + names.last()
                                                : names.join(QStringLiteral(" / "));
        out += table_line({keys, key_effect_text(r.effect, l)});
    }
    return out;
}

QString controller_table(guide_language l)
{
    QString out = table_head(l == guide_language::chinese
                                 ? QStringList{QStringLiteral("手柄输入"), QStringLiteral("默认功能"), QStringLiteral("作用")}
                                 : QStringList{QStringLiteral("Input"), QStringLiteral("Default function"),
                                               QStringLiteral("What it does")});
    for (const auto &entry : default_joystick_mapping())
        out += table_line({input_text(entry.first, l), QLatin1Char('`') + entry.second + QLatin1Char('`'),
                           action_text(entry.second, l)});
    return out;
}

QString action_table(guide_language l)
{
    QString out = table_head(l == guide_language::chinese ? QStringList{QStringLiteral("功能"), QStringLiteral("作用")}
                                                          : QStringList{QStringLiteral("Function"),
                                                                        QStringLiteral("What it does")});
    for (const QString &action : joystick_action_names())
        out += table_line({QLatin1Char('`') + action + QLatin1Char('`'), action_text(action, l)});
    return out;
}

} // namespace

QStringList guide_table_names()
{
    return {QStringLiteral("keyboard"), QStringLiteral("controller"), QStringLiteral("actions")};
}

QString guide_table(const QString &name, guide_language language)
{
    if (name == QLatin1String("keyboard"))
        return keyboard_table(language);
    if (name == QLatin1String("controller"))
        return controller_table(language);
    if (name == QLatin1String("actions"))
        return action_table(language);
    return QString();
}

QString guide_block_begin(const QString &name)
{
    return QStringLiteral("<!-- BEGIN %1 table: made by operator_tables from the program, do not edit -->\n").arg(name);
}

QString guide_block_end(const QString &name)
{
    return QStringLiteral("<!-- END %1 table -->").arg(name);
}

QString guide_block(const QString &document, const QString &name, bool *found)
{
    const int begin = document.indexOf(guide_block_begin(name));
    const int end = begin < 0 ? -1 : document.indexOf(guide_block_end(name), begin);
    *found = begin >= 0 && end >= 0;
    if (!*found)
        return QString();
    const int from = begin + guide_block_begin(name).size();
    return document.mid(from, end - from);
}

QString with_guide_block(const QString &document, const QString &name, const QString &content, bool *found)
{
    const int begin = document.indexOf(guide_block_begin(name));
    const int end = begin < 0 ? -1 : document.indexOf(guide_block_end(name), begin);
    *found = begin >= 0 && end >= 0;
    if (!*found)
        return document;
    const int from = begin + guide_block_begin(name).size();
    QString out = document;
    out.replace(from, end - from, content);
    return out;
}

guide_language language_of_guide(const QString &path)
{
    return path.endsWith(QLatin1String("_zh.md")) ? guide_language::chinese : guide_language::english;
}

QString guide_key_name(int qt_key)
{
    switch (qt_key) {
    case Qt::Key_Up: return QStringLiteral("↑");
    case Qt::Key_Down: return QStringLiteral("↓");
    case Qt::Key_Left: return QStringLiteral("←");
    case Qt::Key_Right: return QStringLiteral("→");
    case Qt::Key_Escape: return QStringLiteral("Esc");
    default: break;
    }
    return QKeySequence(qt_key).toString(QKeySequence::PortableText);
}

QList<int> keys_with_effect()
{
    // Printable keys, then the special keys (Escape, arrows, function keys, media and other keys).
    QList<int> keys;
    auto scan = [&keys](int from, int to) {
        for (int key = from; key <= to; ++key) {
            if (key_effect_for(key).action != operator_action::none)
                keys << key;
        }
    };
    scan(0x20, 0xff);
    scan(0x01000000, 0x010001ff);
    return keys;
}
