#pragma once

#include <Nrcapc7.h>

#include <QWidget>

#include <vector>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItem;
class QStandardItemModel;
class QTableView;
class QTreeView;
class upload_thread;

// The "Upload Config" page: platform login, the platform's device tree (choosing where photos go),
// batch upload of a folder and the table of results. The session and the chosen target are handed
// to the upload worker; the password is used for the login and never stored or logged.
class upload_dialog : public QWidget
{
    Q_OBJECT

public:
    explicit upload_dialog(upload_thread *worker, QWidget *parent = nullptr);
    ~upload_dialog() override;

    C7HANDLE session() const { return session_handle; }
    C7HANDLE target() const { return target_handle; }
    // Whether the interrupted-upload question has been asked in this run.
    bool interrupt_question_asked() const { return asked_interrupt; }

    void retranslate();

    QCheckBox *checkBox_upload = nullptr;
    QLineEdit *lineEdit_ip = nullptr;
    QLineEdit *lineEdit_port = nullptr;
    QLineEdit *lineEdit_epid = nullptr;
    QLineEdit *lineEdit_name = nullptr;
    QLineEdit *lineEdit_password = nullptr;
    QCheckBox *checkBox_cross = nullptr;
    QLineEdit *lineEdit_savepath = nullptr;
    QDateTimeEdit *dateTimeEdit_starttime = nullptr;
    QDateTimeEdit *dateTimeEdit_endtime = nullptr;
    QPushButton *pushButton_startupload = nullptr;
    QPushButton *pushButton_login = nullptr;
    QPushButton *pushButton_exit = nullptr;
    QTreeView *treeView_device = nullptr;
    QTableView *tableView_uploadlist = nullptr;
    QLabel *label_uploadres = nullptr;
    QLabel *label_status = nullptr;
    QStandardItemModel *device_model = nullptr;
    QStandardItemModel *result_model = nullptr;

public Q_SLOTS:
    void on_pushButton_login_clicked();
    void on_pushButton_exit_clicked();
    void on_pushButton_startupload_clicked();
    void on_device_selected(const QModelIndex &index);
    // A result from the worker: the row of that file gets it.
    void on_upload_progress(QString name, int progress);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void ask_about_interrupted_upload();
    void logout();
    bool add_units(QStandardItem *parent, C7HANDLE *units, unsigned count);
    bool add_unit(QStandardItem *parent, C7HANDLE unit);

    upload_thread *worker = nullptr;
    C7HANDLE session_handle = nullptr;
    C7HANDLE target_handle = nullptr;
    bool asked_interrupt = false;
    std::vector<char> work_buffer;
};
