#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "batterystatus.h"
#include "commandmatch.h"
#include "displaypower.h"
#include "hostlookup.h"
#include "inifile.h"
#include "senderfilter.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class DisplayPowerControl;
class IpAddress;
class MessageBoxes;
class PowerSource;
class ReceiveLog;
class RefreshTimer;
class ReportTimer;
class UdpEndpoint;

// The program's one window: the battery's charge and state, every setting, the log of the
// datagrams received and the three buttons that switch the display by hand.
//
// The settings are read from the settings file once, as the window is made, into the controls and
// into the values the program runs with; "Speichern" writes the controls back and ends the program.
// Each entry point (the start-up, a click, the report tick) reports what fails in it in an error
// box and the program goes on; a datagram or a battery refresh that fails is dropped silently.
class MainWindow : public QWidget
{
public:
    // The services of the system that the window uses; main() picks the real ones, tests fakes.
    struct Services
    {
        DisplayPowerControl* display = nullptr;
        PowerSource* power = nullptr;
        MessageBoxes* boxes = nullptr;
        QString exePath;      // the running executable: it names the window's boxes
        QString settingsPath; // the settings file
        // The settings file lies in the user's configuration folder, which the first save makes;
        // a file beside the executable is saved into that folder only, where it still is.
        bool settingsFolderMadeOnSave = false;
        int nameLookupPeriodMs = SenderFilter::DefaultPeriodMs; // how often a Miniserver's name is looked up
    };

    // The values the program runs with, read once at start and never written back: a change in
    // the window takes effect at the next start.
    struct StartSettings
    {
        QString miniserverAddress;
        QString miniserverPort;
        QString reportPrefix;
        QString reportInterval; // seconds
        QString localPort;
        bool startMinimised = false;
    };

    explicit MainWindow(const Services& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The caption of the window's boxes.
    const QString& title() const { return m_title; }

    // Reads the power status and shows it; runs every second.
    void refreshBatteryStatus();
    // Sends the charge to the Miniserver; runs every report interval while reports are on.
    void sendBatteryReport();
    void switchDisplay(DisplayPower power);
    // Writes the settings from the controls and closes the window.
    void saveSettingsAndQuit();

    // What tests and benchmarks look at; the controls themselves carry object names.
    const StartSettings& startSettings() const { return m_settings; }
    const BatteryStatus& batteryStatus() const { return m_battery; }
    // The text of the last datagram taken from the Miniserver.
    QString lastCommandText() const;
    // The settings file while the window is open; released when it closes.
    const IniFile* settingsFile() const { return m_settingsFile.get(); }
    UdpEndpoint& endpoint() const { return *m_endpoint; }
    ReportTimer& reportTimer() const { return *m_reportTimer; }
    RefreshTimer& refreshTimer() const { return *m_refreshTimer; }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    // Names, labels and descriptions for assistive technology.
    void describeControls();
    // Reads the settings file into the controls and the values the window runs with, then starts
    // the reports and the receiving as the file says.
    void loadSettingsAndStart();
    // Runs a handler at the edge of an event: a failure becomes the error box.
    template <typename Handler> void reportFailures(Handler handler);
    void handleDatagram(const QByteArray& data, const IpAddress& sender);
    void deliverReport(int lookupError, const std::vector<IpAddress>& addresses, quint16 port,
                       const QByteArray& report);
    void takeCommand(const QByteArray& data);

    Services m_services;
    QString m_title;
    StartSettings m_settings;
    BatteryStatus m_battery;
    // The last datagram taken from the Miniserver, kept as it came: a stream brings thousands a
    // second, and its text is asked for far more rarely.
    QByteArray m_lastCommand;
    // The command edits' texts, kept up to date as they change, for every datagram to compare.
    CommandTexts m_commands;
    std::unique_ptr<IniFile> m_settingsFile;
    std::optional<SenderFilter> m_senderFilter;
    HostLookup m_reportLookup{this}; // the Miniserver's name, for a report
    bool m_shown = false;
    bool m_closed = false;

    UdpEndpoint* m_endpoint = nullptr;
    ReportTimer* m_reportTimer = nullptr;
    RefreshTimer* m_refreshTimer = nullptr;

    QLineEdit* m_miniserverAddressEdit = nullptr;
    QLineEdit* m_miniserverPortEdit = nullptr;
    QCheckBox* m_sendReportsCheck = nullptr;
    QLineEdit* m_prefixEdit = nullptr;
    QLineEdit* m_intervalEdit = nullptr;
    QLabel* m_chargeLabel = nullptr;
    QLabel* m_batteryStateLabel = nullptr;
    QCheckBox* m_receiveCommandsCheck = nullptr;
    QLineEdit* m_localPortEdit = nullptr;
    QLineEdit* m_onCommandEdit = nullptr;
    QLineEdit* m_offCommandEdit = nullptr;
    QLineEdit* m_standbyCommandEdit = nullptr;
    ReceiveLog* m_receiveLog = nullptr;
    QCheckBox* m_startMinimisedCheck = nullptr;
    QPushButton* m_saveButton = nullptr;
};
