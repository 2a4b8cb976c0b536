#include "tform1.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "apptitle.h"
#include "batterysender.h"
#include "messageboxes.h"
#include "monitorpower.h"
#include "powersource.h"
#include "powerstatus.h"
#include "settingslocation.h"
#include "strtoint.h"
#include "timers.h"
#include "udpserver.h"
#include "widgets.h"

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

QFrame* panel(QWidget* parent, int x, int y, int w, int h)
{
    auto* frame = new QFrame(parent);
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    frame->setGeometry(x, y, w, h);
    return frame;
}

// Labels size themselves to their text; the table gives where they start.
QLabel* label(QWidget* parent, int x, int y, const QString& text, int pixelHeight = 0)
{
    auto* l = new QLabel(text, parent);
    if (pixelHeight)
        l->setFont(faceFont(pixelHeight));
    l->move(x, y);
    l->adjustSize();
    return l;
}

QPushButton* button(QWidget* parent, int x, int y, int w, int h, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setGeometry(x, y, w, h);
    // Enter clicks the focused button, as the space bar does; no button is the window's default.
    b->setAutoDefault(true);
    return b;
}

template <typename Edit> QLineEdit* edit(QWidget* parent, int x, int y, int w, int h, const QString& text)
{
    auto* e = new Edit(text, parent);
    e->setGeometry(x, y, w, h);
    return e;
}

QCheckBox* checkBox(QWidget* parent, int x, int y, int w, int h, const QString& text, bool checked)
{
    auto* c = new QCheckBox(text, parent);
    c->setGeometry(x, y, w, h);
    c->setChecked(checked);
    return c;
}

void setCaption(QLabel* l, const QString& text)
{
    l->setText(text);
    l->adjustSize();
}

} // namespace

template <typename Handler> void TForm1::guarded(Handler handler)
{
    // The edge of every event handler: a failure becomes the exception report, and the program
    // goes on with the next event.
    try {
        handler();
    } catch (const std::exception& e) {
        m_platform.boxes->showError(m_title, reportText(e));
    } catch (...) {
        m_platform.boxes->showError(m_title, QString());
    }
}

TForm1::TForm1(const TForm1Platform& platform, QWidget* parent)
    : QWidget(parent), m_platform(platform), m_title(applicationTitle(platform.exeName))
{
    createComponents();
    guarded([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // Nothing may run against half-destroyed controls: stop the timers and close the endpoint
    // before the widgets go.
    JvTimer1->setEnabled(false);
    Batt_Timer->setEnabled(false);
    IdUDPServer1->setActive(false);
}

void TForm1::createComponents()
{
    setWindowTitle(QStringLiteral("UDP zum/vom Miniserver   1.1"));
    setFont(faceFont(11));
    resize(547, 654);

    IdUDPServer1 = new UdpServer(this);
    connect(IdUDPServer1, &UdpServer::UDPRead, this, &TForm1::datagramArrived);
    connect(IdUDPServer1, &UdpServer::opened, this, [this] {
        if (!m_senderFilter)
            m_senderFilter.emplace(RemoteIP, m_platform.nameLookupPeriodMs);
        m_senderFilter->resolve();
    });
    // A send tick that finds the Miniserver's name at a new address has the filter follow at once.
    connect(IdUDPServer1, &UdpServer::nameLookedUp, this, [this](const QString&, const IpAddress& address) {
        if (m_senderFilter)
            m_senderFilter->nameLookedUp(address);
    });

    Batt_Timer = new SendTimer(this);
    Batt_Timer->setInterval(30000);
    Batt_Timer->OnTimer = [this] { guarded([this] { Batt_TimerTimer(); }); };

    // Created, and stacked, in the order of the window's description, parent by parent.
    Button4 = button(this, 16, 615, 107, 25, QStringLiteral("Speichern"));

    Panel1 = panel(this, 16, 76, 513, 136);
    Label1 = label(Panel1, 30, 32, QStringLiteral("Battery Status senden:"), 16);
    Label2 = label(Panel1, 52, 102, QStringLiteral("Label2"), 16);
    Label3 = label(Panel1, 104, 102, QStringLiteral("Label3"), 16);
    Label4 = label(Panel1, 290, 67, QStringLiteral("Intervall:"));
    Label5 = label(Panel1, 383, 67, QStringLiteral("Sek."));
    Label6 = label(Panel1, 111, 67, QStringLiteral("Prefix:"));
    CheckBox1 = checkBox(Panel1, 52, 66, 35, 17, QString(), true);
    Edit3 = edit<QLineEdit>(Panel1, 149, 64, 121, 21, QStringLiteral("Batt_Tablet_EG"));
    Edit4 = edit<DigitsEdit>(Panel1, 336, 64, 41, 21, QStringLiteral("60"));

    Panel2 = panel(this, 16, 8, 513, 62);
    Label8 = label(Panel2, 246, 28, QStringLiteral("Port:"));
    Label7 = label(Panel2, 37, 28, QStringLiteral("MiniserverIP:"));
    Edit1 = edit<DigitsEdit>(Panel2, 276, 25, 61, 21, QStringLiteral("4711"));
    JvEdit1 = edit<QLineEdit>(Panel2, 106, 25, 93, 21, QStringLiteral("192.168.1.200"));

    Panel3 = panel(this, 16, 224, 513, 329);
    Label10 = label(Panel3, 84, 69, QStringLiteral("LocalPort:"));
    Label11 = label(Panel3, 30, 220, QStringLiteral("Receive:"));
    Label9 = label(Panel3, 30, 24, QStringLiteral("UDP emfangen:"), 16);
    JvLabel1 = new RotatedLabel(QStringLiteral("Treiberabhängig"), Panel3);
    JvLabel1->setGeometry(16, 112, 17, 80);
    JvLabel1->setAttribute(Qt::WA_TranslucentBackground);
    Button1 = button(Panel3, 52, 116, 75, 21, QStringLiteral("Monitor ON"));
    Button2 = button(Panel3, 52, 143, 75, 21, QStringLiteral("Monitor OFF"));
    Button3 = button(Panel3, 52, 170, 75, 21, QStringLiteral("Monitor STBY"));
    CheckBox2 = checkBox(Panel3, 52, 68, 20, 17, QString(), false);
    Edit2 = edit<DigitsEdit>(Panel3, 138, 66, 61, 21, QStringLiteral("4712"));
    Edit5 = edit<QLineEdit>(Panel3, 149, 116, 121, 21, QStringLiteral("Edit5"));
    Edit6 = edit<QLineEdit>(Panel3, 149, 143, 121, 21, QStringLiteral("Edit6"));
    Edit7 = edit<QLineEdit>(Panel3, 149, 170, 121, 21, QStringLiteral("Edit7"));
    ListBox1 = new ReceiveLog(13, Panel3);
    ListBox1->setGeometry(78, 224, 407, 97);
    ListBox1->setEnabled(false);

    CheckBox3 = checkBox(this, 46, 576, 131, 17, QStringLiteral("nach Start minimieren"), false);

    // Tab order: Speichern first, then each panel's controls, then the minimise option.
    QWidget* const tabOrder[] = {Button4, CheckBox1, Edit3, Edit4, Edit1, JvEdit1, Button1,  Button2,
                                 Button3, CheckBox2, Edit2, Edit5, Edit6, Edit7,   CheckBox3};
    for (size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);
    Button4->setFocus();

    connect(Button1, &QPushButton::clicked, this, [this] { guarded([this] { Button1Click(); }); });
    connect(Button2, &QPushButton::clicked, this, [this] { guarded([this] { Button2Click(); }); });
    connect(Button3, &QPushButton::clicked, this, [this] { guarded([this] { Button3Click(); }); });
    connect(Button4, &QPushButton::clicked, this, [this] { guarded([this] { Button4Click(); }); });

    // The display refresh runs from the moment the window exists; its first tick is due at once
    // and comes as soon as the event loop (or a box during start-up) serves it. A refresh that
    // fails shows nothing, and the next one tries again.
    JvTimer1 = new DisplayTimer(this);
    JvTimer1->OnTimer = [this] {
        try {
            JvTimer1Timer();
        } catch (...) {
        }
    };
    JvTimer1->setEnabled(true);
}

void TForm1::FormCreate()
{
    if (m_platform.settingsPath.isEmpty())
        m_platform.settingsPath = settingsFilePath(SettingsLocation::BesideExecutable, m_platform.exeName);
    Ini = std::make_unique<IniFile>(m_platform.settingsPath);

    const auto read = [this](QLineEdit* box, const char16_t* section, const char16_t* key,
                             const char16_t* def) {
        const QString value =
            Ini->ReadString(QString::fromUtf16(section), QString::fromUtf16(key), QString::fromUtf16(def));
        box->setText(value);
        return value;
    };
    RemotePort = read(Edit1, u"Remote", u"Port", u"4711");
    RemoteIP = read(JvEdit1, u"Remote", u"IP", u"192.168.1.202");
    BatteryPrefix = read(Edit3, u"Battery", u"Prefix", u"Batt_Tablet_EG");
    BatteryIntervall = read(Edit4, u"Battery", u"Intervall", u"60");
    LocalPort = read(Edit2, u"Empfang", u"Port", u"4712");
    read(Edit5, u"Empfang", u"MonON", u"Tablet_ON");
    read(Edit6, u"Empfang", u"MonOFF", u"Tablet_OFF");
    read(Edit7, u"Empfang", u"MonSTBY", u"Tablet_STBY");

    Batt_Timer->setInterval(StrToIntervalMs(BatteryIntervall));

    CheckBox1->setChecked(Ini->ReadBool(QStringLiteral("Battery"), QStringLiteral("aktiv"), false));
    if (CheckBox1->isChecked())
        Batt_Timer->setEnabled(true);

    CheckBox2->setChecked(Ini->ReadBool(QStringLiteral("Empfang"), QStringLiteral("aktiv"), false));
    if (CheckBox2->isChecked()) {
        IdUDPServer1->DefaultPort = StrToPort(LocalPort);
        IdUDPServer1->setActive(true);
    }

    minimize = Ini->ReadBool(QStringLiteral("APP"), QStringLiteral("minimize"), false);
    CheckBox3->setChecked(minimize);
}

void TForm1::setVisible(bool visible)
{
    if (visible && !m_shown) {
        m_shown = true;
        FormShow();
    }
    QWidget::setVisible(visible);
}

void TForm1::FormShow()
{
    // Runs just before the window is first shown, so it comes up minimised.
    if (minimize)
        setWindowState(windowState() | Qt::WindowMinimized);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    Ini.reset();
}

void TForm1::Button1Click()
{
    SetMonitorPower(MONITOR_ON);
}

void TForm1::Button2Click()
{
    SetMonitorPower(MONITOR_OFF);
}

void TForm1::Button3Click()
{
    SetMonitorPower(MONITOR_STANDBY);
}

void TForm1::Button4Click()
{
    // The installed build's folder may not exist before the first save; where it cannot be made,
    // the first write reports the file.
    makeFolderFor(m_platform.settingsPath);
    // Each write reaches the file before the next; a failed one ends the save with the report.
    Ini->WriteString(QStringLiteral("Remote"), QStringLiteral("IP"), JvEdit1->text());
    Ini->WriteString(QStringLiteral("Remote"), QStringLiteral("Port"), Edit1->text());
    Ini->WriteString(QStringLiteral("Battery"), QStringLiteral("Prefix"), Edit3->text());
    Ini->WriteString(QStringLiteral("Battery"), QStringLiteral("Intervall"), Edit4->text());
    Ini->WriteBool(QStringLiteral("Battery"), QStringLiteral("aktiv"), CheckBox1->isChecked());
    Ini->WriteString(QStringLiteral("Empfang"), QStringLiteral("Port"), Edit2->text());
    Ini->WriteString(QStringLiteral("Empfang"), QStringLiteral("MonON"), Edit5->text());
    Ini->WriteString(QStringLiteral("Empfang"), QStringLiteral("MonOFF"), Edit6->text());
    Ini->WriteString(QStringLiteral("Empfang"), QStringLiteral("MonSTBY"), Edit7->text());
    Ini->WriteBool(QStringLiteral("Empfang"), QStringLiteral("aktiv"), CheckBox2->isChecked());
    Ini->WriteBool(QStringLiteral("APP"), QStringLiteral("minimize"), CheckBox3->isChecked());
    m_platform.boxes->showMessage(
        m_title, QStringLiteral("Gespeichert! Neustarten damit die Änderungen wirksam werden!"));
    close();
}

void TForm1::SetMonitorPower(int state)
{
    m_platform.monitor->setPower(state);
}

void TForm1::datagramArrived(const QByteArray& data, const IpAddress& sender)
{
    // Commands are taken from the Miniserver alone; anything else is logged with a note, so that
    // the user can see why it did nothing.
    try {
        if (m_senderFilter && m_senderFilter->accepts(sender))
            IdUDPServer1UDPRead(data);
        else
            ignoredDatagram(data, sender);
    } catch (...) {
    }
}

void TForm1::IdUDPServer1UDPRead(const QByteArray& AData)
{
    UDP_Receive = datagramText(AData);
    addReceiveLine(receiveLogLine(UDP_Receive));
    if (const int state = matchCommand(UDP_Receive, Edit5->text(), Edit6->text(), Edit7->text()))
        SetMonitorPower(state);
}

void TForm1::ignoredDatagram(const QByteArray& data, const IpAddress& sender)
{
    addReceiveLine(receiveLogLine(datagramText(data)) + ignoredNote(sender));
}

void TForm1::addReceiveLine(const QString& line)
{
    if (ListBox1->count() > 10)
        ListBox1->clear();
    ListBox1->addItem(line);
}

void TForm1::PowerStatus(QString& prozent, QString& battery)
{
    prozent.clear();
    battery.clear();
    powerStatusTexts(m_platform.power->read(), prozent, battery);
}

void TForm1::JvTimer1Timer()
{
    Batt_Status.clear();
    Batt_Prozenz.clear();
    PowerStatus(Batt_Prozenz, Batt_Status);
    setCaption(Label2, Batt_Prozenz + u'%');
    setCaption(Label3, Batt_Status);
}

void TForm1::Batt_TimerTimer()
{
    const QByteArray payload = batteryPayload(BatteryPrefix, Batt_Prozenz);
    const quint16 port = StrToPort(RemotePort);
    IdUDPServer1->Send(RemoteIP, port, payload);
}
