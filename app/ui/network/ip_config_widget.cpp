/*
 * Drives the IP configuration page. Two UDP sockets find devices on the LAN: cameras answer on a
 * multicast group and control boards answer on a reply port. Each reply that parses becomes one
 * table row keyed by its MAC. A search clears the table, sends one query on each socket, and gives
 * the button back when a 3-second single-shot timer fires. A row's save button checks the edited
 * addresses and sends a set-config datagram; a camera's config reply or the save timer then ends
 * the wait through saveFinished and the shared `state`. The lower form reads and sets the PC's
 * adapters through adapter_backend, which reports by signal, and each successful set is followed
 * by a fresh list.
 */
#include "ip_config_widget.h"

#include "ButtonDelegate.h"
#include "ReadOnlyDelegate.h"
#include "adapter_backend.h"
#include "discovery_protocol.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace {

// This asks the OS for 8 MiB (8 × 1024 × 1024 bytes) of receive buffer per socket, so bursts of
// replies can queue while the window handles other events.
constexpr int receive_buffer_size = 8388608;
// Both the search and the save wait 3000 ms for answers before their single-shot timers end the
// wait.
constexpr int answer_wait_ms = 3000;

QString translated(const QString &text)
{
    // Result texts from discovery and the QT_TRANSLATE_NOOP marks here are runtime strings, so
    // they are looked up in the ip_config_widget context instead of through tr().
    return QCoreApplication::translate("ip_config_widget", text.toUtf8().constData());
}

QUdpSocket *bound_socket(QObject *parent, quint16 port)
{
    auto *socket = new QUdpSocket(parent);
    // A failed bind is only logged, and the socket is returned either way. The share and reuse
    // flags let other sockets bind the same port.
    if (!socket->bind(QHostAddress::AnyIPv4, port, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint))
        qDebug() << "discovery: cannot bind port" << port << socket->errorString();
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, receive_buffer_size);
    return socket;
}

} // namespace

ip_config_widget::ip_config_widget(QWidget *parent)
    : QWidget(parent)
{
    tipLabel = new QLabel(this);
    tipLabel->setObjectName(QStringLiteral("tipLabel"));
    tipLabel->setStyleSheet(QStringLiteral("color:red"));
    searchBtn = new QPushButton(this);
    searchBtn->setObjectName(QStringLiteral("searchBtn"));

    // The model starts with no rows and has one column per `column` value; column_count ends that
    // enum.
    device_model = new QStandardItemModel(0, column_count, this);
    tableView = new QTableView(this);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setModel(device_model);
    // Device and MAC cells are read-only. IP, netmask and gateway stay editable, and the edited
    // texts are what save_camera and save_board send.
    auto *read_only = new ReadOnlyDelegate(this);
    tableView->setItemDelegateForColumn(col_device, read_only);
    tableView->setItemDelegateForColumn(col_mac, read_only);
    // The operate column draws a save button in each row, and its click reaches onSaveBtnClick
    // with the cell's index.
    save_delegate = new ButtonDelegate(tr("save"), this);
    tableView->setItemDelegateForColumn(col_operate, save_delegate);
    tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tableView->verticalHeader()->hide();
    connect(save_delegate, &ButtonDelegate::clicked, this, &ip_config_widget::onSaveBtnClick);

    label_net = new QLabel(this);
    label_net->setObjectName(QStringLiteral("label_net"));
    comboBox_network = new QComboBox(this);
    comboBox_network->setObjectName(QStringLiteral("comboBox_network"));
    label_local_IP = new QLabel(this);
    label_local_IP->setObjectName(QStringLiteral("label_local_IP"));
    lineEdit_local_IP = new QLineEdit(this);
    lineEdit_local_IP->setObjectName(QStringLiteral("lineEdit_local_IP"));
    label_local_netmask = new QLabel(this);
    label_local_netmask->setObjectName(QStringLiteral("label_local_netmask"));
    lineEdit_local_netmask = new QLineEdit(this);
    lineEdit_local_netmask->setObjectName(QStringLiteral("lineEdit_local_netmask"));
    label_local_gateway = new QLabel(this);
    label_local_gateway->setObjectName(QStringLiteral("label_local_gateway"));
    lineEdit_local_gateway = new QLineEdit(this);
    lineEdit_local_gateway->setObjectName(QStringLiteral("lineEdit_local_gateway"));
    pushButton_searchlocal = new QPushButton(this);
    pushButton_searchlocal->setObjectName(QStringLiteral("pushButton_searchlocal"));
    pushButton_savelocal = new QPushButton(this);
    pushButton_savelocal->setObjectName(QStringLiteral("pushButton_savelocal"));

    for (QPushButton *button : {searchBtn, pushButton_searchlocal, pushButton_savelocal})
        button->setMinimumSize(96, 28);
    comboBox_network->setMinimumWidth(280);

    auto *top = new QHBoxLayout;
    top->addWidget(searchBtn);
    top->addWidget(tipLabel, 1);
    auto *local = new QGridLayout;
    local->addWidget(label_net, 0, 0);
    local->addWidget(comboBox_network, 0, 1);
    local->addWidget(label_local_IP, 1, 0);
    local->addWidget(lineEdit_local_IP, 1, 1);
    local->addWidget(label_local_netmask, 2, 0);
    local->addWidget(lineEdit_local_netmask, 2, 1);
    local->addWidget(label_local_gateway, 3, 0);
    local->addWidget(lineEdit_local_gateway, 3, 1);
    auto *local_buttons = new QHBoxLayout;
    local_buttons->addWidget(pushButton_searchlocal);
    local_buttons->addWidget(pushButton_savelocal);
    local_buttons->addStretch(1);
    local->addLayout(local_buttons, 4, 1);
    // The adapter fields keep a form's width; the table takes the rest of the page.
    local->setColumnStretch(2, 1);
    auto *page = new QVBoxLayout(this);
    page->addLayout(top);
    page->addWidget(tableView, 1);
    page->addLayout(local);

    // The style sheet is optional: if the resource does not open, the page keeps the default look.
    QFile sheet(QStringLiteral(":/theme/qss/button.qss"));
    if (sheet.open(QIODevice::ReadOnly))
        setStyleSheet(QString::fromUtf8(sheet.readAll()));

    // This fills every text once; changeEvent repeats it on a language change.
    retranslate();

    connect(searchBtn, &QPushButton::clicked, this, &ip_config_widget::onSearchBtnClick);
    connect(comboBox_network, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ip_config_widget::onNetworkComIndexChanged);
    connect(pushButton_searchlocal, &QPushButton::clicked, this, &ip_config_widget::onSearchlocalBtnClicked);
    connect(pushButton_savelocal, &QPushButton::clicked, this, &ip_config_widget::onSavelocalBtnClicked);

    // Both timers are single-shot, so each wait ends exactly once unless it is stopped or
    // restarted.
    search_timer = new QTimer(this);
    search_timer->setSingleShot(true);
    search_timer->setInterval(answer_wait_ms);
    connect(search_timer, &QTimer::timeout, this, &ip_config_widget::searchFinished);
    save_timer = new QTimer(this);
    save_timer->setSingleShot(true);
    save_timer->setInterval(answer_wait_ms);
    connect(save_timer, &QTimer::timeout, this, &ip_config_widget::saveFinished);

    // The group is joined at the first search: a station that never searches says nothing on the LAN.
    camera_socket = bound_socket(this, discovery::camera_port);
    // Cameras are heard on the camera port and the multicast group, boards on their own reply
    // port.
    connect(camera_socket, &QUdpSocket::readyRead, this, &ip_config_widget::camDataReceived);
    board_socket = bound_socket(this, discovery::board_reply_port);
    connect(board_socket, &QUdpSocket::readyRead, this, &ip_config_widget::boardDataReceived);

    adapter_tools = new adapter_backend(this);
    connect(adapter_tools, &adapter_backend::output, this, &ip_config_widget::onCmdOutput);
    connect(adapter_tools, &adapter_backend::failed, this, &ip_config_widget::onReaderror);
    // The finished adapter list arrives here and goes to onMsgTimeout, which fills the combo.
    connect(adapter_tools, &adapter_backend::adapters_listed, this, &ip_config_widget::onMsgTimeout);
    // After an address is set, the list is read again so the form shows what the adapter now
    // holds.
    connect(adapter_tools, &adapter_backend::address_set, this, [this] { start_adapter_query(); });
    remembered_index = 0;
    // The first query starts at once; both adapter buttons stay disabled until it lists or fails.
    start_adapter_query();
}

ip_config_widget::~ip_config_widget() = default;

void ip_config_widget::retranslate()
{
    searchBtn->setText(tr("ip search"));
    device_model->setHorizontalHeaderLabels(
        {tr("DEVICE"), tr("IP"), tr("NETMASK"), tr("GATEWAY"), tr("MAC"), tr("OPERATE")});
    save_delegate->set_text(tr("save"));
    label_net->setText(tr("net hardware"));
    label_local_IP->setText(tr("Local IP"));
    label_local_netmask->setText(tr("Local Netmask"));
    label_local_gateway->setText(tr("Local Gateway"));
    pushButton_searchlocal->setText(tr("refresh"));
    pushButton_savelocal->setText(tr("save"));
    // The delegate paints its button text itself, so the viewport is repainted to show the new
    // language.
    tableView->viewport()->update();
}

void ip_config_widget::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void ip_config_widget::onSearchBtnClick()
{
    tipLabel->setText(tr("searching..."));
    searchBtn->setEnabled(false);
    // Each search starts from an empty table, and the "table full" warning may be logged again.
    device_model->removeRows(0, device_model->rowCount());
    table_full_logged = false;
    // The join is tried on each search until one succeeds; after that the membership is kept.
    if (!joined_group) {
        joined_group = camera_socket->joinMulticastGroup(QHostAddress(QString::fromLatin1(discovery::camera_group)));
        if (!joined_group)
            qDebug() << "discovery: cannot join the camera group" << camera_socket->errorString();
    }
    // One query goes to the camera group and one board query is broadcast; replies from both fill
    // the same table.
    send_camera(discovery::camera_datagram(discovery::camera_search_document()));
    send_board(discovery::board_search_datagram());
    search_timer->start();
}

void ip_config_widget::searchFinished()
{
    tipLabel->setText(tr("search finished"));
    searchBtn->setEnabled(true);
    // The refresh button follows the adapter backend, not the search: it stays off while a list or
    // set is still running.
    pushButton_searchlocal->setEnabled(!adapter_tools->busy());
}

void ip_config_widget::send_camera(const QByteArray &datagram)
{
    const qint64 written = camera_socket->writeDatagram(
        datagram, QHostAddress(QString::fromLatin1(discovery::camera_group)), discovery::camera_port);
    // writeDatagram returns -1 on failure, which is then logged as the byte count.
    qDebug("camera datagram: %lld bytes written", static_cast<long long>(written));
}

void ip_config_widget::send_board(const QByteArray &datagram)
{
    const qint64 written = board_socket->writeDatagram(datagram, QHostAddress::Broadcast, discovery::board_command_port);
    qDebug("board datagram: %lld bytes written", static_cast<long long>(written));
}

// A batch at a time: a flood of datagrams must not keep the window from its other events. What is
// left waiting wakes the socket again.
void ip_config_widget::camDataReceived()
{
    for (int n = 0; n < datagram_batch && camera_socket->hasPendingDatagrams(); ++n) {
        // Asking for one byte more than the largest valid reply means an oversized datagram
        // arrives with max+1 bytes, instead of being cut to a length that looks valid.
        const QNetworkDatagram datagram = camera_socket->receiveDatagram(discovery::camera_reply_max_size + 1);
        handle_camera_datagram(datagram.data());
    }
}

void ip_config_widget::boardDataReceived()
{
    for (int n = 0; n < datagram_batch && board_socket->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram datagram = board_socket->receiveDatagram(discovery::board_record_size + 1);
        handle_board_datagram(datagram.data());
    }
}

bool ip_config_widget::table_full()
{
    // With max_devices at 256, the 257th distinct answer of a search is the first one refused.
    if (device_model->rowCount() < max_devices)
        return false;
    if (!table_full_logged)
        qWarning("discovery: more than %d devices answered: further answers ignored", max_devices);
    table_full_logged = true;
    return true;
}

bool ip_config_widget::has_row_with_mac(const QString &mac) const
{
    // This is a linear scan of at most 256 rows; a row whose MAC item is missing never matches.
    for (int row = 0; row < device_model->rowCount(); ++row) {
        if (device_model->item(row, col_mac) && device_model->item(row, col_mac)->text() == mac)
            return true;
    }
    return false;
}

void ip_config_widget::append_row(const QString &device, const QString &ip, const QString &netmask,
                                  const QString &gateway, const QString &mac)
{
    // A repeated answer for a MAC already listed is dropped, which keeps the first row and any
    // edits made to it.
    if (has_row_with_mac(mac) || table_full())
        return;
    QList<QStandardItem *> items;
    // The sixth, empty item fills the operate column, where the delegate draws the save button.
    for (const QString &text : {device, ip, netmask, gateway, mac, QString()})
        items << new QStandardItem(text);
    device_model->appendRow(items);
}

void ip_config_widget::handle_camera_datagram(const QByteArray &datagram)
{
    const discovery::camera_reply reply = discovery::parse_camera_reply(datagram);
    switch (reply.kind) {
    case discovery::camera_reply::device_info:
        // Forged answers with ever new addresses must not grow the table or the logins for good.
        if (!login_map.contains(reply.mac) && (login_map.size() >= max_devices || table_full()))
            return;
        // A known MAC's digest is replaced by the newest answer's. A reply without IPv4 data still
        // records its login but adds no row, and every camera row is added only after its digest
        // is stored.
        login_map.insert(reply.mac, discovery::login_digest(reply.serial_no));
        if (!reply.has_ipv4)
            return;
        append_row(reply.device_type, reply.ip, reply.netmask, reply.gateway, reply.mac);
        return;
    case discovery::camera_reply::config_change:
        // A config reply ends the save wait at once instead of at the timer, with `state` taken
        // from its result flag.
        state = reply.result ? discovery::save_ok : discovery::save_refused;
        save_timer->stop();
        saveFinished();
        return;
    case discovery::camera_reply::ignored:
        qDebug("discovery: camera datagram of %d bytes ignored", int(datagram.size()));
        return;
    }
}

void ip_config_widget::handle_board_datagram(const QByteArray &datagram)
{
    discovery::board_record record;
    if (!discovery::parse_board_record(datagram, &record)) {
        qDebug("discovery: board datagram of %d bytes ignored", int(datagram.size()));
        return;
    }
    // Boards answer in two steps. A search answer only names the MAC, so a read request goes back
    // to that board, and the config record that follows fills the row. No read is sent once the
    // table is full.
    if (record.code == discovery::board_search_answer && !table_full())
        send_board(discovery::board_read_datagram(record.mac));
    else if (record.code == discovery::board_config_record)
        append_row(record.name, record.ip, record.netmask, record.gateway, discovery::board_mac_text(record.mac));
}

void ip_config_widget::onSaveBtnClick(const QModelIndex &index)
{
    // Only indexes of this page's own model are acted on.
    if (!index.isValid() || index.model() != device_model)
        return;
    tipLabel->setText(tr("saveing..."));
    // From here until saveFinished the search button is disabled, and `state` says a save is
    // pending.
    state = discovery::save_waiting;
    save_timer->start();
    searchBtn->setEnabled(false);

    const int row = index.row();
    QString result;
    // For a row of unknown kind, `result` stays empty. That is not "ok", so the row is handled as
    // bad input and nothing is sent.
    switch (discovery::device_kind_of(device_model->item(row, col_device)->text())) {
    case discovery::device_kind::camera:
        result = save_camera(row);
        break;
    case discovery::device_kind::board:
        result = save_board(row);
        break;
    case discovery::device_kind::none:
        break;
    }
    // On refused input the save timer keeps running, and the search button comes back only when it
    // fires.
    if (result != QLatin1String("ok")) {
        state = discovery::save_bad_input;
        tipLabel->setText(translated(result));
    }
}

QString ip_config_widget::save_camera(int row)
{
    const QString ip = device_model->item(row, col_ip)->text();
    const QString netmask = device_model->item(row, col_netmask)->text();
    const QString gateway = device_model->item(row, col_gateway)->text();
    const QString result = discovery::validate_addresses(ip, netmask, gateway);
    if (result != QLatin1String("ok"))
        return result;
    const QString mac = device_model->item(row, col_mac)->text();
    // The datagram carries the login digest: only the target is logged.
    qDebug() << "discovery: setConfig for" << mac << ip << netmask << gateway << "password ***";
    send_camera(discovery::camera_datagram(
        discovery::camera_set_config_document(mac, login_map.value(mac), ip, netmask, gateway)));
    return result;
}

QString ip_config_widget::save_board(int row)
{
    const QString ip = device_model->item(row, col_ip)->text();
    const QString netmask = device_model->item(row, col_netmask)->text();
    const QString gateway = device_model->item(row, col_gateway)->text();
    const QString result = discovery::validate_addresses(ip, netmask, gateway);
    if (result != QLatin1String("ok"))
        return result;
    QByteArray mac;
    // The MAC is taken back from the row's text, because board datagrams address the board by its
    // raw MAC bytes.
    if (!discovery::parse_board_mac(device_model->item(row, col_mac)->text(), &mac))
        return QStringLiteral(QT_TRANSLATE_NOOP("ip_config_widget", "mac error"));
    // board_write_datagram takes the gateway before the netmask, which is the reverse of
    // validate_addresses.
    send_board(discovery::board_write_datagram(mac, ip, gateway, netmask));
    return result;
}

void ip_config_widget::saveFinished()
{
    searchBtn->setEnabled(true);
    const QString text = discovery::save_status_text(state);
    // A null status text leaves the tip label as it was.
    if (!text.isNull())
        tipLabel->setText(translated(text));
}

void ip_config_widget::start_adapter_query()
{
    // Both adapter buttons stay disabled until adapters_listed or failed enables them again.
    pushButton_searchlocal->setEnabled(false);
    pushButton_savelocal->setEnabled(false);
    adapter_tools->list();
}

void ip_config_widget::onSearchlocalBtnClicked()
{
    if (adapter_tools->busy())
        return;
    // The position is kept, not the adapter name. If the refreshed list is shorter, onMsgTimeout
    // falls back to index 0; for example, a remembered 3 with two adapters selects 0.
    remembered_index = comboBox_network->currentIndex();
    adapter_list.clear();
    comboBox_network->clear();
    start_adapter_query();
}

void ip_config_widget::onCmdOutput(const QString &text)
{
    // The text collects here between queries and is cleared by both the finished list and a
    // failure.
    captured_output += text;
}

void ip_config_widget::onReaderror(const QString &error)
{
    captured_output.clear();
    pushButton_searchlocal->setEnabled(true);
    pushButton_savelocal->setEnabled(true);
    // The box is opened without blocking and deletes itself when closed. The adapter buttons are
    // already enabled again, also when this reports a rejected form.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Error"), error, QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("adapter_error_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ip_config_widget::onMsgTimeout(const QList<adapter_info> &adapters)
{
    adapter_list = adapters;
    const int index = remembered_index;
    // Signals are blocked while the combo is refilled, so clear and addItem do not push passing
    // indexes into the form. The fields are filled once, explicitly, afterwards.
    comboBox_network->blockSignals(true);
    comboBox_network->clear();
    for (const adapter_info &adapter : adapter_list)
        comboBox_network->addItem(adapter.name);
    comboBox_network->blockSignals(false);
    comboBox_network->setCurrentIndex(index >= 0 && index < adapter_list.size() ? index : 0);
    onNetworkComIndexChanged(comboBox_network->currentIndex());
    captured_output.clear();
    pushButton_searchlocal->setEnabled(true);
    pushButton_savelocal->setEnabled(true);
}

void ip_config_widget::onNetworkComIndexChanged(int index)
{
    // An empty combo reports -1, which clears all three fields.
    const bool valid = index >= 0 && index < adapter_list.size();
    lineEdit_local_IP->setText(valid ? adapter_list[index].ip : QString());
    lineEdit_local_netmask->setText(valid ? adapter_list[index].netmask : QString());
    lineEdit_local_gateway->setText(valid ? adapter_list[index].gateway : QString());
}

void ip_config_widget::onSavelocalBtnClicked()
{
    const int index = comboBox_network->currentIndex();
    // Nothing is saved while a list or set is still running, or when no adapter is selected.
    if (index < 0 || index >= adapter_list.size() || adapter_tools->busy())
        return;
    adapter_info &adapter = adapter_list[index];
    adapter.ip = lineEdit_local_IP->text().trimmed();
    adapter.netmask = lineEdit_local_netmask->text().trimmed();
    adapter.gateway = lineEdit_local_gateway->text().trimmed();
    QString result = discovery::validate_addresses(adapter.ip, adapter.netmask, adapter.gateway);
    // A mask with holes is a valid dotted quad but no adapter accepts it.
    const int prefix = discovery::netmask_prefix(adapter.netmask);
    if (result == QLatin1String("ok") && prefix < 0)
        result = QStringLiteral("netMask error");
    // A gateway outside the new subnet cannot carry the default route.
    if (result == QLatin1String("ok") && !adapter_rules::gateway_in_subnet(adapter.ip, prefix, adapter.gateway))
        result = QStringLiteral("gateway error");
    if (result != QLatin1String("ok")) {
        qDebug() << result;
        onReaderror(translated(result));
        return;
    }
    // The set ends in a new list (address_set then start_adapter_query), and this index makes that
    // list reselect the same adapter.
    remembered_index = index;
    pushButton_searchlocal->setEnabled(false);
    pushButton_savelocal->setEnabled(false);
    adapter_tools->set_address(adapter);
}
