#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "commandreceiver.h"
#include "inifile.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class DisplayTimer;
class MessageBoxes;
class MonitorPower;
class PowerSource;
class ReceiveLog;
class RotatedLabel;
class SendTimer;
class UdpServer;

// The services of the system that the window uses; main() picks the real ones, tests pass fakes.
struct TForm1Platform
{
    MonitorPower* monitor = nullptr;
    PowerSource* power = nullptr;
    MessageBoxes* boxes = nullptr;
    QString exeName; // the running executable's full path: the settings file lies beside it
    int nameLookupPeriodMs = SenderFilter::DefaultPeriodMs; // how often a Miniserver's name is looked up
    QString settingsPath = {};                              // the settings file; empty: beside the executable
};

// The main window. It owns every component; its handlers are the program's entry points, and each
// catches what fails in it: clicks, the start-up and the send tick report it, the datagram handler
// and the display refresh drop it.
class TForm1 : public QWidget
{
public:
    explicit TForm1(const TForm1Platform& platform, QWidget* parent = nullptr);
    ~TForm1() override;

    // Components, under their designer names.
    UdpServer* IdUDPServer1;
    QLabel* Label1;
    SendTimer* Batt_Timer;
    QLabel* Label2;
    QLabel* Label3;
    QLineEdit* Edit1;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QLineEdit* JvEdit1;
    QLineEdit* Edit2;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QCheckBox* CheckBox1;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QCheckBox* CheckBox2;
    QLineEdit* Edit5;
    QLineEdit* Edit6;
    QLineEdit* Edit7;
    DisplayTimer* JvTimer1;
    ReceiveLog* ListBox1;
    QLabel* Label11;
    QFrame* Panel1;
    QFrame* Panel2;
    QFrame* Panel3;
    QCheckBox* CheckBox3;
    RotatedLabel* JvLabel1;

    // Working copies of the settings, read once at start and never written back.
    QString RemoteIP, RemotePort, BatteryPrefix, BatteryIntervall, LocalPort;
    bool minimize = false;
    // The last power status shown, and the last datagram received.
    QString Batt_Prozenz, Batt_Status, UDP_Receive;
    std::unique_ptr<IniFile> Ini;

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClose();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void IdUDPServer1UDPRead(const QByteArray& AData);
    void JvTimer1Timer();
    void PowerStatus(QString& prozent, QString& battery);
    void Batt_TimerTimer();
    void SetMonitorPower(int state);

    const QString& title() const { return m_title; }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createComponents();
    template <typename Handler> void guarded(Handler handler);
    void datagramArrived(const QByteArray& data, const IpAddress& sender);
    void ignoredDatagram(const QByteArray& data, const IpAddress& sender);
    void addReceiveLine(const QString& line);

    TForm1Platform m_platform;
    QString m_title;
    std::optional<SenderFilter> m_senderFilter;
    bool m_shown = false;
};
