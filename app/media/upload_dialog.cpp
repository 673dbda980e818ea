/*
 * Drives the upload page. The server fields are loaded from the ip settings file and written back
 * on each edit. A login opens a C7 session, through the gateway or directly, and builds a tree of
 * the platform's units and their resources; choosing a usable storage resource hands the session
 * and that resource to the upload worker. Start upload queues every jpg and png of the photo
 * folder with the worker and adds a row per file to the result table, whose second column the
 * worker's progress signal keeps up to date. Logging out or destroying the page detaches the
 * worker first and then closes the session.
 */
#include "upload_dialog.h"

#include "app_settings.h"
#include "photo_folder.h"
#include "upload_thread.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeEdit>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

namespace
{
// Keys in the ip settings file behind the server fields, the upload switch and the CA file path.
const QString ip_key = QStringLiteral("/UPLOADSERVER/SERVERIP");
const QString port_key = QStringLiteral("/UPLOADSERVER/SERVERPORT");
const QString epid_key = QStringLiteral("/UPLOADSERVER/SERVEREPID");
const QString name_key = QStringLiteral("/UPLOADSERVER/SERVERNAME");
const QString save_key = QStringLiteral("/UPLOADSERVER/SERVERSAVEPATH");
const QString upload_key = QStringLiteral("/UPLOADSERVER/IFUPLOAD");
const QString ca_key = QStringLiteral("/UPLOADSERVER/CAFILE");
// Item data roles on the device tree: the C7 handle as an integer, the resource type text, and
// whether the resource is usable.
constexpr int handle_role = Qt::UserRole + 1;
constexpr int type_role = Qt::UserRole + 2;
constexpr int usable_role = Qt::UserRole + 3;

QString setting_text(const QString &key)
{
    return read_setting(ip_ini_path(), key).toString();
}

C7HANDLE handle_of(const QModelIndex &index)
{
    // Items without a stored handle, such as domain rows, give 0 here, so selecting them does
    // nothing.
    return reinterpret_cast<C7HANDLE>(index.data(handle_role).value<quintptr>());
}

// Restores every wait cursor set since it was made, on every way out of a login.
struct wait_cursor
{
    wait_cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~wait_cursor() { QApplication::restoreOverrideCursor(); }
};
} // namespace

upload_dialog::upload_dialog(upload_thread *worker_, QWidget *parent)
    : QWidget(parent)
    , worker(worker_)
    , work_buffer(1024 * 1024)
{
    setObjectName(QStringLiteral("upload_dialog"));
    C7_Initialize(work_buffer.data(), unsigned(work_buffer.size()));

    checkBox_upload = new QCheckBox(QStringLiteral("开启拍照上传"), this);
    lineEdit_ip = new QLineEdit(this);
    lineEdit_port = new QLineEdit(this);
    lineEdit_epid = new QLineEdit(this);
    lineEdit_name = new QLineEdit(this);
    lineEdit_password = new QLineEdit(this);
    lineEdit_password->setEchoMode(QLineEdit::Password);
    checkBox_cross = new QCheckBox(QStringLiteral("是否透过网闸模式"), this);
    lineEdit_savepath = new QLineEdit(this);
    dateTimeEdit_starttime = new QDateTimeEdit(this);
    dateTimeEdit_endtime = new QDateTimeEdit(this);
    for (QDateTimeEdit *edit : {dateTimeEdit_starttime, dateTimeEdit_endtime})
        edit->setDisplayFormat(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    pushButton_startupload = new QPushButton(QStringLiteral("开始上传"), this);
    pushButton_login = new QPushButton(QStringLiteral("登录"), this);
    pushButton_exit = new QPushButton(QStringLiteral("退出"), this);
    treeView_device = new QTreeView(this);
    tableView_uploadlist = new QTableView(this);
    label_uploadres = new QLabel(QStringLiteral("上传结果"), this);
    label_status = new QLabel(this);
    label_status->setWordWrap(true);

    const QList<QPair<QWidget *, QString>> named{
        {checkBox_upload, QStringLiteral("checkBox_upload")},   {lineEdit_ip, QStringLiteral("lineEdit_ip")},
        {lineEdit_port, QStringLiteral("lineEdit_port")},       {lineEdit_epid, QStringLiteral("lineEdit_epid")},
        {lineEdit_name, QStringLiteral("lineEdit_name")},       {lineEdit_password, QStringLiteral("lineEdit_password")},
        {checkBox_cross, QStringLiteral("checkBox_cross")},     {lineEdit_savepath, QStringLiteral("lineEdit_savepath")},
        {pushButton_startupload, QStringLiteral("pushButton_startupload")},
        {pushButton_login, QStringLiteral("pushButton_login")}, {pushButton_exit, QStringLiteral("pushButton_exit")},
        {treeView_device, QStringLiteral("treeView_device")},
        {tableView_uploadlist, QStringLiteral("tableView_uploadlist")},
        {label_uploadres, QStringLiteral("label_uploadres")},   {label_status, QStringLiteral("label_status")}};
    // Each widget takes its member name as object name, so it can be found by that name.
    for (const auto &entry : named)
        entry.first->setObjectName(entry.second);

    device_model = new QStandardItemModel(this);
    treeView_device->setModel(device_model);
    treeView_device->setHeaderHidden(true);
    treeView_device->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Two columns: the file name, which stretches, and the upload progress.
    result_model = new QStandardItemModel(0, 2, this);
    tableView_uploadlist->setModel(result_model);
    tableView_uploadlist->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableView_uploadlist->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tableView_uploadlist->verticalHeader()->hide();

    auto *form = new QGridLayout;
    int row = 0;
    form->addWidget(checkBox_upload, row++, 0, 1, 2);
    const QList<QPair<QString, QWidget *>> fields{{QStringLiteral("IP地址："), lineEdit_ip},
                                                  {QStringLiteral("端口："), lineEdit_port},
                                                  {QStringLiteral("EPID："), lineEdit_epid},
                                                  {QStringLiteral("用户名："), lineEdit_name},
                                                  {QStringLiteral("密码："), lineEdit_password}};
    for (const auto &field : fields) {
        form->addWidget(new QLabel(field.first, this), row, 0);
        form->addWidget(field.second, row++, 1);
    }
    form->addWidget(checkBox_cross, row++, 0, 1, 2);
    auto *login_row = new QHBoxLayout;
    login_row->addWidget(pushButton_login);
    login_row->addWidget(pushButton_exit);
    form->addLayout(login_row, row++, 0, 1, 2);
    form->addWidget(label_status, row++, 0, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("文件夹路径："), this), row, 0);
    form->addWidget(lineEdit_savepath, row++, 1);
    form->addWidget(dateTimeEdit_starttime, row++, 0, 1, 2);
    form->addWidget(dateTimeEdit_endtime, row++, 0, 1, 2);
    form->addWidget(pushButton_startupload, row++, 0, 1, 2);
    // The stretch row below the last field keeps the form packed at the top.
    form->setRowStretch(row, 1);

    auto *results = new QVBoxLayout;
    results->addWidget(label_uploadres);
    results->addWidget(tableView_uploadlist);

    auto *page = new QHBoxLayout(this);
    // Form, device tree and results share the width in the ratio 3:4:4.
    page->addLayout(form, 3);
    page->addWidget(treeView_device, 4);
    page->addLayout(results, 4);

    // The fields are filled before the textChanged connections below exist, so loading them writes
    // nothing back to the settings.
    checkBox_upload->setChecked(setting_text(upload_key).toInt() != 0);
    lineEdit_ip->setText(setting_text(ip_key));
    lineEdit_port->setText(setting_text(port_key));
    lineEdit_epid->setText(setting_text(epid_key));
    lineEdit_name->setText(setting_text(name_key));
    // A stored folder that means nothing here (a drive letter off Windows) is not shown as if it
    // were used; the field then shows where photos go instead.
    const QString save_folder = photo_save_folder();
    lineEdit_savepath->setText(save_folder == setting_text(save_key).trimmed() ? save_folder : QString());
    lineEdit_savepath->setPlaceholderText(save_folder);
    // Gateway mode is on by default and is set again on every show.
    checkBox_cross->setChecked(true);
    retranslate();

    const QList<QPair<QLineEdit *, QString>> stored{{lineEdit_ip, ip_key},     {lineEdit_port, port_key},
                                                    {lineEdit_epid, epid_key}, {lineEdit_name, name_key},
                                                    {lineEdit_savepath, save_key}};
    for (const auto &entry : stored) {
        const QString key = entry.second;
        connect(entry.first, &QLineEdit::textChanged, this,
                [key](const QString &text) { write_setting(ip_ini_path(), key, text); });
    }
    // clicked fires only when the user toggles the box, not on the setChecked call above.
    connect(checkBox_upload, &QCheckBox::clicked, this, [](bool on) {
        write_setting(ip_ini_path(), upload_key, on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(pushButton_login, &QPushButton::clicked, this, &upload_dialog::on_pushButton_login_clicked);
    connect(pushButton_exit, &QPushButton::clicked, this, &upload_dialog::on_pushButton_exit_clicked);
    connect(pushButton_startupload, &QPushButton::clicked, this, &upload_dialog::on_pushButton_startupload_clicked);
    connect(treeView_device, &QTreeView::clicked, this, &upload_dialog::on_device_selected);
    // The worker may be null; the page then still logs in and builds the tree, but queues and
    // targets nothing.
    if (worker)
        connect(worker, &upload_thread::uploadProgress, this, &upload_dialog::on_upload_progress);
}

upload_dialog::~upload_dialog()
{
    // Destroying the page detaches the worker and closes any open session.
    logout();
}

void upload_dialog::retranslate()
{
    result_model->setHorizontalHeaderLabels({tr("file name"), tr("result")});
}

void upload_dialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    checkBox_cross->setChecked(true);
    const QDateTime now = QDateTime::currentDateTime();
    // Both times are reset to the current time on every show.
    dateTimeEdit_starttime->setDateTime(now);
    dateTimeEdit_endtime->setDateTime(now);
    // The question comes at most once per page, and only when the worker reports an interrupted
    // run with photos still queued.
    if (!asked_interrupt && worker && worker->interrupted() && !worker->queued().isEmpty()) {
        asked_interrupt = true;
        // Asked once the page is on screen, so the question has the page behind it.
        QTimer::singleShot(0, this, &upload_dialog::ask_about_interrupted_upload);
    }
}

void upload_dialog::ask_about_interrupted_upload()
{
    QMessageBox box(QMessageBox::Warning, tr("WARNING"), tr("last upload involuntary interrupt,continue?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("interrupted_upload_question"));
    // Any answer but Yes, closing the box included, empties the queue; Yes leaves it as it is.
    if (box.exec() != QMessageBox::Yes)
        worker->clear_queue();
}

void upload_dialog::on_pushButton_login_clicked()
{
    // The worker thread is started by the first login, not before.
    if (worker && !worker->isRunning())
        worker->start();
    // A second login closes the earlier session first, so only one is open.
    if (session_handle)
        logout();

    const wait_cursor waiting;
    const QString ca_file = setting_text(ca_key);
    // An empty CA setting passes null. Otherwise the temporary byte array lives until the end of
    // this statement, so the pointer stays valid for the call.
    C7_SetCAFile(ca_file.isEmpty() ? nullptr : ca_file.toLocal8Bit().constData());
    // Example: host "gw" and port " 7661 " give "gw:7661", since both parts are trimmed.
    const QByteArray address = (lineEdit_ip->text().trimmed() + QLatin1Char(':') + lineEdit_port->text().trimmed())
                                   .toLocal8Bit();
    QByteArray password = lineEdit_password->text().toLocal8Bit();
    const QByteArray user = lineEdit_name->text().toLocal8Bit();
    const QByteArray epid = lineEdit_epid->text().toLocal8Bit();
    const int result = checkBox_cross->isChecked()
        ? C7_OpenByGateway(address.constData(), user.constData(), password.constData(), epid.constData(),
                           &session_handle)
        : C7_Open(address.constData(), user.constData(), password.constData(), epid.constData(), &session_handle);
    // Once the call has returned, the local copy of the password bytes is overwritten with zeros.
    password.fill('\0');
    qDebug() << "login res" << result;
    if (result != C7_OK) {
        // The handle is reset after a failed open, so logout never closes it.
        session_handle = nullptr;
        label_status->setText(tr("login failed (%1)").arg(result));
        return;
    }

    device_model->clear();
    int single = 0;
    // A nonzero platform type means a single unit, fetched with an empty id. Otherwise units are
    // read page by page, and each subdomain gets a row of its own.
    if (C7_GetPlatformType(session_handle, &single) != C7_OK) {
        qDebug("获取平台下设备失败");
        logout();
        label_status->setText(tr("the platform's devices could not be read"));
        return;
    }
    bool built = true;
    if (single) {
        C7HANDLE unit = nullptr;
        if (C7_ForkOnePU(session_handle, "", &unit) != C7_OK) {
            qDebug("获取平台下设备失败");
            built = false;
        } else {
            add_unit(device_model->invisibleRootItem(), unit);
        }
    } else {
        C7HANDLE units[C7_PAGE_SIZE];
        // Each call asks for a full page, and a short page ends the loop. With 2 × C7_PAGE_SIZE
        // units the calls start at 0, C7_PAGE_SIZE and 2 × C7_PAGE_SIZE, and the last returns 0.
        for (unsigned start = 0; built;) {
            unsigned count = C7_PAGE_SIZE;
            if (C7_ForkPUList(session_handle, units, &count, start) != C7_OK) {
                qDebug("获取平台下设备失败");
                built = false;
                break;
            }
            add_units(device_model->invisibleRootItem(), units, count);
            if (count < C7_PAGE_SIZE)
                break;
            start += count;
        }
        char domains[64][C7_NAME_LEN];
        // domain_count starts at the array's 64 entries and is read back as the number of domains
        // to list.
        unsigned domain_count = 64;
        if (built && C7_GetSubDomain(session_handle, domains, &domain_count) != C7_OK) {
            qDebug("获取平台下设备失败");
            built = false;
        }
        for (unsigned d = 0; built && d < domain_count; ++d) {
            // A domain row carries no handle, so clicking it selects nothing.
            auto *domain_item = new QStandardItem(QString::fromLocal8Bit(domains[d]));
            device_model->appendRow(domain_item);
            for (unsigned start = 0;;) {
                unsigned count = C7_PAGE_SIZE;
                if (C7_ForkSubDomainPUList(session_handle, domains[d], units, &count, start) != C7_OK) {
                    qDebug("创建资源树失败!");
                    built = false;
                    break;
                }
                add_units(domain_item, units, count);
                if (count < C7_PAGE_SIZE)
                    break;
                start += count;
            }
        }
    }
    // Any failure logs out, which also empties the partly built tree.
    if (!built) {
        logout();
        label_status->setText(tr("the platform's devices could not be read"));
        return;
    }
    label_status->setText(tr("logged in; choose where photos go"));
}

bool upload_dialog::add_units(QStandardItem *parent, C7HANDLE *units, unsigned count)
{
    bool all = true;
    for (unsigned i = 0; i < count; ++i)
        all = add_unit(parent, units[i]) && all;
    return all;
}

bool upload_dialog::add_unit(QStandardItem *parent, C7HANDLE unit)
{
    // Zeroed buffers leave the texts empty when a query fails. Such failures are only logged, and
    // the unit is still listed as "name(id)".
    char id[C7_NAME_LEN] = {};
    char type[C7_NAME_LEN] = {};
    char name[C7_NAME_LEN] = {};
    int usable = 0;
    C7_GetResourcePUID(unit, id);
    if (C7_GetResourceType(unit, type) != C7_OK || C7_GetResourceUsable(unit, &usable) != C7_OK)
        qDebug("获取资源类型失败!");
    if (C7_GetResourceName(unit, name) != C7_OK)
        qDebug("获取资源名称失败!");
    auto *unit_item = new QStandardItem(
        QStringLiteral("%1(%2)").arg(QString::fromLocal8Bit(name), QString::fromLocal8Bit(id)));
    unit_item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(unit)), handle_role);
    unit_item->setData(QString::fromLocal8Bit(type), type_role);
    unit_item->setData(usable != 0, usable_role);
    // Units that are not usable are greyed but can still be clicked; selection refuses them.
    if (!usable)
        unit_item->setForeground(QColor(0x80, 0x80, 0x80));
    parent->appendRow(unit_item);

    C7HANDLE children[32];
    unsigned count = 32;
    // Up to 32 resources per unit. If they cannot be read, the unit row stays in the tree without
    // children and false is returned.
    if (C7_ForkPUResource(unit, children, &count) != C7_OK) {
        qDebug("构建设备资源失败!");
        return false;
    }
    for (unsigned i = 0; i < count; ++i) {
        char child_type[C7_NAME_LEN] = {};
        char child_name[C7_NAME_LEN] = {};
        int child_usable = 0;
        if (C7_GetResourceType(children[i], child_type) != C7_OK
            || C7_GetResourceUsable(children[i], &child_usable) != C7_OK)
            qDebug("获取资源类型失败!");
        if (C7_GetResourceName(children[i], child_name) != C7_OK)
            qDebug("获取资源名称失败!");
        // Resources show as "name [type]", so the type code that selection checks is visible.
        auto *item = new QStandardItem(QStringLiteral("%1 [%2]").arg(QString::fromLocal8Bit(child_name),
                                                                     QString::fromLocal8Bit(child_type)));
        item->setData(QVariant::fromValue(reinterpret_cast<quintptr>(children[i])), handle_role);
        item->setData(QString::fromLocal8Bit(child_type), type_role);
        item->setData(child_usable != 0, usable_role);
        if (!child_usable)
            item->setForeground(QColor(0x80, 0x80, 0x80));
        unit_item->appendRow(item);
    }
    return true;
}

void upload_dialog::on_device_selected(const QModelIndex &index)
{
    const C7HANDLE handle = handle_of(index);
    // A click without a login, or on a row without a handle, is ignored.
    if (!handle || !session_handle)
        return;
    // Only a usable storage resource takes photos. Making anything else the target would send every
    // queued photo into a refused stream and from there into "failImgs".
    if (index.data(type_role).toString() != QLatin1String("SC") || !index.data(usable_role).toBool()) {
        label_status->setText(tr("choose a usable storage resource [SC] of a unit"));
        return;
    }
    // The target is kept here and handed to the worker together with the session it belongs to.
    target_handle = handle;
    if (worker)
        worker->set_target(session_handle, target_handle);
    label_status->setText(tr("photos go to %1").arg(index.data().toString()));
}

void upload_dialog::on_pushButton_exit_clicked()
{
    logout();
    label_status->setText(tr("logged out"));
}

void upload_dialog::logout()
{
    // Every override cursor is dropped, including a wait cursor left by a login.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    // The worker lets go of the session first: the photo on its way stops at its next block and
    // stays queued for the next login instead of failing into "failImgs".
    if (worker)
        worker->clear_target();
    // The target is forgotten even when no session is open.
    target_handle = nullptr;
    if (!session_handle)
        return;
    // The tree's handles die with the session.
    device_model->clear();
    // A failed close is only logged; the handle is cleared either way.
    if (C7_Close(session_handle) != C7_OK)
        qDebug("退出平台失败!");
    session_handle = nullptr;
}


void upload_dialog::on_pushButton_startupload_clicked()
{
    const QDir folder(photo_save_folder());
    // Only files directly in the photo folder are taken, sorted by name; subfolders are not
    // searched.
    const QStringList names =
        folder.entryList({QStringLiteral("*.jpg"), QStringLiteral("*.png")}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        if (worker)
            worker->slotInsertQueueImgpath(folder.filePath(name));
        // Each queued file gets a row with progress 0. Pressing again queues the files again and
        // adds a second row for each.
        const int row = result_model->rowCount();
        result_model->insertRow(row);
        result_model->setData(result_model->index(row, 0), name);
        result_model->setData(result_model->index(row, 1), 0);
    }
    // %n picks the singular or plural form for the count.
    label_status->setText(tr("%n photo(s) queued", nullptr, names.size()));
}

void upload_dialog::on_upload_progress(QString name, int progress)
{
    // Matched by the whole file name: "1.jpg" is not "11.jpg".
    const QString file_name = QFileInfo(name).fileName();
    // Every row with that name is updated, so a file queued twice shows the same progress in both
    // rows.
    for (int row = 0; row < result_model->rowCount(); ++row) {
        if (result_model->index(row, 0).data().toString() == file_name)
            result_model->setData(result_model->index(row, 1), progress);
    }
}
