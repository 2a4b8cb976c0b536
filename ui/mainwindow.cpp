#include "mainwindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStyleOptionButton>

#include "accessibility.h"
#include "apptitle.h"
#include "batteryreport.h"
#include "commandmatch.h"
#include "datagramtext.h"
#include "digitsedit.h"
#include "displaypowercontrol.h"
#include "integerrule.h"
#include "messageboxes.h"
#include "powersource.h"
#include "receivelog.h"
#include "refreshtimer.h"
#include "reporttimer.h"
#include "rotatedlabel.h"
#include "settingslocation.h"
#include "socketerror.h"
#include "udpendpoint.h"

namespace {

// The window's face is Tahoma; where the system lacks it, its own sans-serif at the same height.
// (On Linux, Wine's Tahoma counts: start-up registers it where fontconfig knows no other.)
QFont faceFont(int pixelHeight)
{
    // Asked of the font database, not of a font: a font would have its glyphs made ready for a size
    // that is never drawn.
    static const bool hasTahoma = QFontDatabase::hasFamily(QStringLiteral("Tahoma"));
    QFont font =
        hasTahoma ? QFont(QStringLiteral("Tahoma")) : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelHeight);
    return font;
}

// A face's first text reads its font file and shapes its first glyphs: a millisecond or two each.
// Done for the window's two faces before the first control, whose text waits for the session bus to
// connect for the accessibility bridge (started on a thread as the program starts), this overlaps
// that wait. A line edit, as it is made, lays out its empty text once in the application's font
// before it takes its own: that face is prepared too.
void prepareFaces(const QFont& windowFace)
{
    (void)QFontMetrics(QFont()).height();
    (void)QFontMetrics(windowFace).boundingRect(QStringLiteral("MiniserverIP:"));
    (void)QFontMetrics(faceFont(16)).boundingRect(QStringLiteral("Battery Status senden:"));
}

// The window has a fixed design: every control has its place and size in pixels, as laid out
// below, and keeps it when the window is resized. Each control carries an object name, which is
// how tests and assistive tools tell them apart.
template <typename Widget> Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QFrame* panel(QWidget* parent, const char* name, QRect geometry)
{
    auto* frame = named(new QFrame(parent), name);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setGeometry(geometry);
    return frame;
}

// Labels size themselves to their text; the layout gives where they start.
QLabel* label(QWidget* parent, const char* name, QPoint at, const QString& text, int pixelHeight = 0)
{
    auto* l = named(new QLabel(text, parent), name);
    if (pixelHeight)
        l->setFont(faceFont(pixelHeight));
    l->move(at);
    l->adjustSize();
    return l;
}

QPushButton* button(QWidget* parent, const char* name, QRect geometry, const QString& text)
{
    auto* b = named(new QPushButton(text, parent), name);
    b->setGeometry(geometry);
    // Enter clicks the focused button, as the space bar does; no button is the window's default.
    b->setAutoDefault(true);
    return b;
}

template <typename Edit = QLineEdit> QLineEdit* edit(QWidget* parent, const char* name, QRect geometry)
{
    auto* e = named(new Edit(parent), name);
    e->setGeometry(geometry);
    return e;
}

QCheckBox* checkBox(QWidget* parent, const char* name, QRect geometry, const QString& text = QString())
{
    auto* c = named(new QCheckBox(text, parent), name);
    c->setGeometry(geometry);
    // Where the face draws the caption longer than the design's box has room for, the box grows to
    // the right by what it lacks.
    QStyleOptionButton option;
    option.initFrom(c);
    const int room = c->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, c).width();
    c->resize(geometry.width() + std::max(0, c->fontMetrics().horizontalAdvance(text) - room),
              geometry.height());
    return c;
}

} // namespace

template <typename Handler> void MainWindow::reportFailures(Handler handler)
{
    try {
        handler();
    } catch (const std::exception& e) {
        m_services.boxes->showError(m_title, reportText(e));
    } catch (...) {
        m_services.boxes->showError(m_title, QString());
    }
}

MainWindow::MainWindow(const Services& services, QWidget* parent)
    : QWidget(parent), m_services(services), m_title(applicationTitle(services.exePath))
{
    createControls();
    describeControls();
    // A failing step of the start-up is reported and skips the steps after it; the window opens
    // all the same.
    reportFailures([this] { loadSettingsAndStart(); });
}

MainWindow::~MainWindow()
{
    // Nothing may run against half-destroyed controls: stop the timers and close the endpoint
    // before the widgets go.
    m_refreshTimer->setEnabled(false);
    m_reportTimer->setEnabled(false);
    m_endpoint->setOpen(false);
}

void MainWindow::createControls()
{
    setWindowTitle(QStringLiteral("UDP zum/vom Miniserver   1.1"));
    setWindowIconText(windowTitle()); // the name of the minimised window
    setFont(faceFont(11));
    resize(547, 654);
    prepareFaces(font());

    m_endpoint = new UdpEndpoint(this);
    connect(m_endpoint, &UdpEndpoint::datagramReceived, this, &MainWindow::handleDatagram);
    connect(m_endpoint, &UdpEndpoint::opened, this, [this] {
        if (!m_senderFilter)
            m_senderFilter.emplace(m_settings.miniserverAddress, m_services.nameLookupPeriodMs);
        m_senderFilter->resolve();
    });

    m_reportTimer = new ReportTimer(this);
    m_reportTimer->setHandler([this] { reportFailures([this] { sendBatteryReport(); }); });

    // Created, and so stacked, panel by panel; the tab order is set below.
    m_saveButton = button(this, "saveButton", {16, 615, 107, 25}, QStringLiteral("Speichern"));

    // The battery report.
    QFrame* const reportPanel = panel(this, "reportPanel", {16, 76, 513, 136});
    label(reportPanel, "reportHeading", {30, 32}, QStringLiteral("Battery Status senden:"), 16);
    m_chargeLabel = label(reportPanel, "chargeLabel", {52, 102}, QString(), 16);
    m_batteryStateLabel = label(reportPanel, "batteryStateLabel", {104, 102}, QString(), 16);
    QLabel* const intervalLabel =
        label(reportPanel, "intervalLabel", {290, 67}, QStringLiteral("Intervall:"));
    intervalLabel->move(std::min(290, 334 - intervalLabel->width()), 67); // 2 pixels clear of its edit
    label(reportPanel, "secondsLabel", {383, 67}, QStringLiteral("Sek."));
    label(reportPanel, "prefixLabel", {111, 67}, QStringLiteral("Prefix:"));
    m_sendReportsCheck = checkBox(reportPanel, "sendReportsCheck", {52, 66, 35, 17});
    // Ticked until the settings say otherwise: a start-up that fails before reading them leaves it so.
    m_sendReportsCheck->setChecked(true);
    m_prefixEdit = edit(reportPanel, "prefixEdit", {149, 64, 121, 21});
    m_intervalEdit = edit<DigitsEdit>(reportPanel, "intervalEdit", {336, 64, 41, 21});

    // The Miniserver.
    QFrame* const miniserverPanel = panel(this, "miniserverPanel", {16, 8, 513, 62});
    label(miniserverPanel, "miniserverPortLabel", {246, 28}, QStringLiteral("Port:"));
    label(miniserverPanel, "miniserverAddressLabel", {37, 28}, QStringLiteral("MiniserverIP:"));
    m_miniserverPortEdit = edit<DigitsEdit>(miniserverPanel, "miniserverPortEdit", {276, 25, 61, 21});
    m_miniserverAddressEdit = edit(miniserverPanel, "miniserverAddressEdit", {106, 25, 93, 21});

    // The commands received, the display buttons and the receive log.
    QFrame* const receivePanel = panel(this, "receivePanel", {16, 224, 513, 329});
    label(receivePanel, "localPortLabel", {84, 69}, QStringLiteral("LocalPort:"));
    label(receivePanel, "receiveLogLabel", {30, 220}, QStringLiteral("Receive:"));
    label(receivePanel, "receiveHeading", {30, 24}, QStringLiteral("UDP emfangen:"), 16);
    // Beside the display buttons, read from bottom to top: whether a display reacts is up to its
    // driver.
    auto* const driverNote =
        named(new RotatedLabel(QStringLiteral("Treiberabhängig"), receivePanel), "driverNote");
    driverNote->setGeometry(QRect(QPoint(16, 112), driverNote->sizeHint().expandedTo(QSize(17, 80))));
    driverNote->setAttribute(Qt::WA_TranslucentBackground);
    QPushButton* const onButton =
        button(receivePanel, "displayOnButton", {52, 116, 75, 21}, QStringLiteral("Monitor ON"));
    QPushButton* const offButton =
        button(receivePanel, "displayOffButton", {52, 143, 75, 21}, QStringLiteral("Monitor OFF"));
    QPushButton* const standbyButton =
        button(receivePanel, "displayStandbyButton", {52, 170, 75, 21}, QStringLiteral("Monitor STBY"));
    m_receiveCommandsCheck = checkBox(receivePanel, "receiveCommandsCheck", {52, 68, 20, 17});
    m_localPortEdit = edit<DigitsEdit>(receivePanel, "localPortEdit", {138, 66, 61, 21});
    m_onCommandEdit = edit(receivePanel, "onCommandEdit", {149, 116, 121, 21});
    m_offCommandEdit = edit(receivePanel, "offCommandEdit", {149, 143, 121, 21});
    m_standbyCommandEdit = edit(receivePanel, "standbyCommandEdit", {149, 170, 121, 21});
    for (QLineEdit* const commandEdit : {m_onCommandEdit, m_offCommandEdit, m_standbyCommandEdit}) {
        connect(commandEdit, &QLineEdit::textChanged, this, [this] {
            m_commands = {m_onCommandEdit->text(), m_offCommandEdit->text(), m_standbyCommandEdit->text()};
        });
    }
    constexpr int logRowHeight = 13; // pixels
    m_receiveLog = named(new ReceiveLog(logRowHeight, receivePanel), "receiveLog");
    m_receiveLog->setGeometry(78, 224, 407, 97);
    m_receiveLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // never scrolled: no scroll bars
    m_receiveLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_receiveLog->setEnabled(false); // a record to read, not a list to pick from

    m_startMinimisedCheck =
        checkBox(this, "startMinimisedCheck", {46, 576, 131, 17}, QStringLiteral("nach Start minimieren"));

    // Tab order: "Speichern" first, then each panel's controls, then the minimise option.
    QWidget* const tabOrder[] = {m_saveButton,
                                 m_sendReportsCheck,
                                 m_prefixEdit,
                                 m_intervalEdit,
                                 m_miniserverPortEdit,
                                 m_miniserverAddressEdit,
                                 onButton,
                                 offButton,
                                 standbyButton,
                                 m_receiveCommandsCheck,
                                 m_localPortEdit,
                                 m_onCommandEdit,
                                 m_offCommandEdit,
                                 m_standbyCommandEdit,
                                 m_startMinimisedCheck};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    m_saveButton->setFocus();

    const auto onClick = [this](QPushButton* b, auto handler) {
        connect(b, &QPushButton::clicked, this, [this, handler] { reportFailures(handler); });
    };
    onClick(onButton, [this] { switchDisplay(DisplayPower::On); });
    onClick(offButton, [this] { switchDisplay(DisplayPower::Off); });
    onClick(standbyButton, [this] { switchDisplay(DisplayPower::Standby); });
    onClick(m_saveButton, [this] { saveSettingsAndQuit(); });

    // The battery refresh runs from the moment the window exists; its first tick is due at once
    // and comes as soon as the event loop (or a box during start-up) serves it. A refresh that
    // fails shows nothing, and the next one tries again.
    m_refreshTimer = new RefreshTimer(this);
    m_refreshTimer->setHandler([this] {
        try {
            refreshBatteryStatus();
        } catch (...) {
        }
    });
    m_refreshTimer->setEnabled(true);
}

void MainWindow::describeControls()
{
    // What a screen reader says of each control: the name of what it sets, from the text the window
    // shows beside it, and a word on what it takes where the window shows none. Nothing here is drawn.
    Accessibility::install();
    const auto labelNamed = [this](const char* name) { return findChild<QLabel*>(QLatin1String(name)); };
    const auto buttonNamed = [this](const char* name) {
        return findChild<QPushButton*>(QLatin1String(name));
    };
    const auto panelNamed = [this](const char* name) { return findChild<QFrame*>(QLatin1String(name)); };

    // The panels are groups, named by their headings; each heading names the panel's switch too.
    QLabel* const reportHeading = labelNamed("reportHeading");
    QLabel* const receiveHeading = labelNamed("receiveHeading");
    Accessibility::setGroup(panelNamed("reportPanel"), reportHeading);
    Accessibility::setGroup(panelNamed("miniserverPanel"), nullptr);
    Accessibility::setGroup(panelNamed("receivePanel"), receiveHeading);
    m_sendReportsCheck->setAccessibleName(reportHeading->text());
    reportHeading->setBuddy(m_sendReportsCheck);
    m_receiveCommandsCheck->setAccessibleName(receiveHeading->text());
    receiveHeading->setBuddy(m_receiveCommandsCheck);

    // Each edit is named by its label (a label's buddy takes its name and its relation from it; no
    // label here has a mnemonic, so none gains a shortcut or an underline).
    labelNamed("miniserverAddressLabel")->setBuddy(m_miniserverAddressEdit);
    labelNamed("miniserverPortLabel")->setBuddy(m_miniserverPortEdit);
    labelNamed("prefixLabel")->setBuddy(m_prefixEdit);
    labelNamed("intervalLabel")->setBuddy(m_intervalEdit);
    labelNamed("localPortLabel")->setBuddy(m_localPortEdit);
    for (QLineEdit* const edit :
         {m_miniserverAddressEdit, m_miniserverPortEdit, m_prefixEdit, m_intervalEdit, m_localPortEdit})
        Accessibility::setEdit(edit);
    // The command edits stand beside the buttons that do what the commands do.
    Accessibility::setEdit(m_onCommandEdit, buttonNamed("displayOnButton"));
    Accessibility::setEdit(m_offCommandEdit, buttonNamed("displayOffButton"));
    Accessibility::setEdit(m_standbyCommandEdit, buttonNamed("displayStandbyButton"));
    // A list view takes its name from itself alone; the label names it as its buddy.
    QLabel* const receiveLogLabel = labelNamed("receiveLogLabel");
    m_receiveLog->setAccessibleName(receiveLogLabel->text());
    receiveLogLabel->setBuddy(m_receiveLog);

    m_intervalEdit->setAccessibleDescription(QStringLiteral("Sekunden zwischen zwei Meldungen, nur Ziffern"));
    m_miniserverPortEdit->setAccessibleDescription(QStringLiteral("Nur Ziffern"));
    m_localPortEdit->setAccessibleDescription(QStringLiteral("Nur Ziffern"));
    // The note beside the display buttons, read as their description.
    const QString driverNote = labelNamed("driverNote")->text();
    for (const char* name : {"displayOnButton", "displayOffButton", "displayStandbyButton"})
        buttonNamed(name)->setAccessibleDescription(driverNote);

    // The charge and the battery's state are news when they change.
    Accessibility::setLiveText(m_chargeLabel);
    Accessibility::setLiveText(m_batteryStateLabel);
}

void MainWindow::loadSettingsAndStart()
{
    m_settingsFile = std::make_unique<IniFile>(m_services.settingsPath);

    const auto read = [this](QLineEdit* edit, const char16_t* section, const char16_t* key,
                             const char16_t* defaultValue) {
        const QString value = m_settingsFile->readString(QString::fromUtf16(section), QString::fromUtf16(key),
                                                         QString::fromUtf16(defaultValue));
        edit->setText(value);
        return value;
    };
    m_settings.miniserverPort = read(m_miniserverPortEdit, u"Remote", u"Port", u"4711");
    m_settings.miniserverAddress = read(m_miniserverAddressEdit, u"Remote", u"IP", u"192.168.1.202");
    m_settings.reportPrefix = read(m_prefixEdit, u"Battery", u"Prefix", u"Batt_Tablet_EG");
    m_settings.reportInterval = read(m_intervalEdit, u"Battery", u"Intervall", u"60");
    m_settings.localPort = read(m_localPortEdit, u"Empfang", u"Port", u"4712");
    read(m_onCommandEdit, u"Empfang", u"MonON", u"Tablet_ON");
    read(m_offCommandEdit, u"Empfang", u"MonOFF", u"Tablet_OFF");
    read(m_standbyCommandEdit, u"Empfang", u"MonSTBY", u"Tablet_STBY");

    // A text that is no number ends the start-up read here. A number the timer cannot take (below
    // 0 or above 2147483 seconds) is reported at once and turns the reports off; the steps after
    // this one have nothing to do with it, and run.
    bool intervalTaken = true;
    try {
        m_reportTimer->setInterval(toIntervalMs(m_settings.reportInterval));
    } catch (const RangeError& e) {
        intervalTaken = false;
        m_services.boxes->showError(m_title, reportText(e));
    }

    m_sendReportsCheck->setChecked(
        m_settingsFile->readBool(QStringLiteral("Battery"), QStringLiteral("aktiv"), false));
    if (m_sendReportsCheck->isChecked() && intervalTaken)
        m_reportTimer->setEnabled(true);

    m_receiveCommandsCheck->setChecked(
        m_settingsFile->readBool(QStringLiteral("Empfang"), QStringLiteral("aktiv"), false));
    if (m_receiveCommandsCheck->isChecked()) {
        m_endpoint->setPort(toPort(m_settings.localPort));
        m_endpoint->setOpen(true);
    }

    m_settings.startMinimised =
        m_settingsFile->readBool(QStringLiteral("APP"), QStringLiteral("minimize"), false);
    m_startMinimisedCheck->setChecked(m_settings.startMinimised);
}

void MainWindow::setVisible(bool visible)
{
    // Decided just before the window is first shown, so that it comes up minimised.
    if (visible && !m_shown) {
        m_shown = true;
        if (m_settings.startMinimised)
            setWindowState(windowState() | Qt::WindowMinimized);
    }
    QWidget::setVisible(visible);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing saves nothing, and ends the program: a report still waiting for its name is dropped.
    m_settingsFile.reset();
    m_closed = true;
    event->accept();
}

void MainWindow::switchDisplay(DisplayPower power)
{
    m_services.display->setPower(power);
}

void MainWindow::saveSettingsAndQuit()
{
    // The installed program's folder may not exist before the first save; where it cannot be made,
    // the first write reports the file.
    if (m_services.settingsFolderMadeOnSave)
        makeFolderFor(m_services.settingsPath);
    // Each write reaches the file before the next; a failed one ends the save with the error box,
    // and the window stays open with what the user typed.
    IniFile& file = *m_settingsFile;
    file.writeString(QStringLiteral("Remote"), QStringLiteral("IP"), m_miniserverAddressEdit->text());
    file.writeString(QStringLiteral("Remote"), QStringLiteral("Port"), m_miniserverPortEdit->text());
    file.writeString(QStringLiteral("Battery"), QStringLiteral("Prefix"), m_prefixEdit->text());
    file.writeString(QStringLiteral("Battery"), QStringLiteral("Intervall"), m_intervalEdit->text());
    file.writeBool(QStringLiteral("Battery"), QStringLiteral("aktiv"), m_sendReportsCheck->isChecked());
    file.writeString(QStringLiteral("Empfang"), QStringLiteral("Port"), m_localPortEdit->text());
    file.writeString(QStringLiteral("Empfang"), QStringLiteral("MonON"), m_onCommandEdit->text());
    file.writeString(QStringLiteral("Empfang"), QStringLiteral("MonOFF"), m_offCommandEdit->text());
    file.writeString(QStringLiteral("Empfang"), QStringLiteral("MonSTBY"), m_standbyCommandEdit->text());
    file.writeBool(QStringLiteral("Empfang"), QStringLiteral("aktiv"), m_receiveCommandsCheck->isChecked());
    file.writeBool(QStringLiteral("APP"), QStringLiteral("minimize"), m_startMinimisedCheck->isChecked());
    m_services.boxes->showMessage(
        m_title, QStringLiteral("Gespeichert! Neustarten damit die Änderungen wirksam werden!"));
    close();
}

void MainWindow::handleDatagram(const QByteArray& data, const IpAddress& sender)
{
    // Commands are taken from the Miniserver alone; anything else is logged with a note, so that
    // the user can see why it did nothing. Nothing that fails here is shown.
    try {
        if (m_senderFilter && m_senderFilter->accepts(sender))
            takeCommand(data);
        else
            m_receiveLog->addItem(receiveLogLine(data) + ignoredNote(sender));
    } catch (...) {
    }
}

QString MainWindow::lastCommandText() const
{
    return datagramText(m_lastCommand);
}

void MainWindow::takeCommand(const QByteArray& data)
{
    m_lastCommand = data;
    // The line ends in the datagram's text, which is what the commands are compared with.
    const QString line = receiveLogLine(data);
    m_receiveLog->addItem(line);
    if (const std::optional<DisplayPower> power =
            matchCommand(QStringView(line).last(data.size()), m_commands))
        switchDisplay(*power);
}

void MainWindow::refreshBatteryStatus()
{
    m_battery = batteryStatusOf(m_services.power->read());
    Accessibility::showLiveText(m_chargeLabel, m_battery.charge + u'%');
    Accessibility::showLiveText(m_batteryStateLabel, m_battery.state);
}

void MainWindow::sendBatteryReport()
{
    // A tick between the close and the end of the program sends nothing.
    if (m_closed)
        return;
    const QByteArray report = batteryReport(m_settings.reportPrefix, m_battery.charge);
    const quint16 port = toPort(m_settings.miniserverPort);
    const QString& host = m_settings.miniserverAddress;
    if (const std::optional<IpAddress> address = literalIPv4Address(host)) {
        m_endpoint->send(*address, port, report);
        return;
    }
    // A name server can take seconds to answer (a first one that is down costs 5 s a try): the
    // name is looked up on a thread of its own while the window goes on, and the report leaves
    // with the answer. The report timer waits for it as for a box, so reports never pile up.
    if (m_reportLookup.busy())
        return; // a report is waiting for the name already
    const bool started = m_reportLookup.start(
        host.toStdString(), true, [this, port, report](int error, std::vector<IpAddress> addresses) {
            if (m_closed)
                return;
            reportFailures([&] { deliverReport(error, addresses, port, report); });
            m_reportTimer->resume();
        });
    if (started) {
        m_reportTimer->postpone();
        return;
    }
    // No thread to be had now: looked up here.
    std::vector<IpAddress> addresses;
    const int error = lookUpHost(host.toStdString(), true, &addresses);
    deliverReport(error, addresses, port, report);
}

void MainWindow::deliverReport(int lookupError, const std::vector<IpAddress>& addresses, quint16 port,
                               const QByteArray& report)
{
    if (lookupError)
        throw SocketError(lookupError);
    // Where the name now gives an address the command filter does not know, it follows at once.
    if (m_senderFilter)
        m_senderFilter->reportAddressFound(addresses.front());
    m_endpoint->send(addresses.front(), port, report);
}
