#include "displaypowercontrol.h"

#include <cstdio>

// The window stays as it is: a user who wonders why the screen stays on can start the program from
// a terminal.
void DisplayPowerControl::printStatusLine(const QString& line)
{
    std::fprintf(stderr, "Bildschirmsteuerung: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

QString DisplayPowerControl::description() const
{
    const QString name = backend();
    if (name == u"windows")
        return QStringLiteral("Windows (SC_MONITORPOWER)");
    if (name == u"x11")
        return QStringLiteral("X11 (DPMS)");
    if (name == u"gnome")
        return QStringLiteral("GNOME (Mutter, org.gnome.Mutter.DisplayConfig)");
    if (name == u"kde")
        return QStringLiteral("KDE (KWin, org_kde_kwin_dpms_manager)");
    if (name == u"wlroots")
        return QStringLiteral("wlroots (zwlr_output_power_manager_v1)");
    if (name == u"none")
        return QStringLiteral("keine verfügbar");
    return name;
}

void DisplayPowerControl::reportRefusal(const QString& reason)
{
    if (m_refusalReported)
        return;
    m_refusalReported = true;
    printStatusLine(reason);
}
