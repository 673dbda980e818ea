#pragma once

#include "adapter_rules.h"

#include <QHash>
#include <QWidget>

class ButtonDelegate;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTimer;
class QUdpSocket;
class adapter_backend;

// The "IP Config" page: finds the network cameras (JSON over multicast) and the CH9121 control boards
// (broadcast records) of the installation, lets the operator re-address them row by row, and reads and sets
// the IPv4 settings of the PC's own adapters.
class ip_config_widget : public QWidget
{
    Q_OBJECT

public:
    explicit ip_config_widget(QWidget *parent = nullptr);
    ~ip_config_widget() override;

    enum column { col_device, col_ip, col_netmask, col_gateway, col_mac, col_operate, column_count };

    QStandardItemModel *model() const { return device_model; }
    int save_state() const { return state; }
    const QList<adapter_info> &adapters() const { return adapter_list; }

public Q_SLOTS:
    void onSearchBtnClick();
    void onSaveBtnClick(const QModelIndex &index);
    void camDataReceived();
    void boardDataReceived();
    void searchFinished();
    void saveFinished();
    void onCmdOutput(const QString &text);
    void onReaderror(const QString &error);
    void onNetworkComIndexChanged(int index);
    void onSearchlocalBtnClicked();
    void onSavelocalBtnClicked();
    // The adapter query has finished: fill the adapter list.
    void onMsgTimeout(const QList<adapter_info> &adapters);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void handle_camera_datagram(const QByteArray &datagram);
    void handle_board_datagram(const QByteArray &datagram);
    bool has_row_with_mac(const QString &mac) const;
    // True (logged once per search) when the table holds max_devices rows.
    bool table_full();
    static constexpr int max_devices = 256;
    static constexpr int datagram_batch = 64;
    bool table_full_logged = false;
    void append_row(const QString &device, const QString &ip, const QString &netmask, const QString &gateway,
                    const QString &mac);
    QString save_camera(int row);
    QString save_board(int row);
    void send_camera(const QByteArray &datagram);
    void send_board(const QByteArray &datagram);
    void start_adapter_query();

    QLabel *tipLabel = nullptr;
    QPushButton *searchBtn = nullptr;
    QTableView *tableView = nullptr;
    QLabel *label_net = nullptr;
    QComboBox *comboBox_network = nullptr;
    QLabel *label_local_IP = nullptr;
    QLineEdit *lineEdit_local_IP = nullptr;
    QLabel *label_local_netmask = nullptr;
    QLineEdit *lineEdit_local_netmask = nullptr;
    QLabel *label_local_gateway = nullptr;
    QLineEdit *lineEdit_local_gateway = nullptr;
    QPushButton *pushButton_searchlocal = nullptr;
    QPushButton *pushButton_savelocal = nullptr;

    QStandardItemModel *device_model = nullptr;
    ButtonDelegate *save_delegate = nullptr;
    QUdpSocket *camera_socket = nullptr;
    QUdpSocket *board_socket = nullptr;
    bool joined_group = false;
    QTimer *search_timer = nullptr;
    QTimer *save_timer = nullptr;
    QHash<QString, QString> login_map;
    QList<adapter_info> adapter_list;
    int remembered_index = 0;
    int state = 0;
    QString captured_output;
    adapter_backend *adapter_tools = nullptr;
};
