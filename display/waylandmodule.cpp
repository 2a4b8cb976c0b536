#include "waylandmodule.h"

#include <QCoreApplication>
#include <QLibrary>

#include "displaypowercontrol.h"

namespace {

// In the installed program's library folder, or beside the executable.
QString waylandModulePath()
{
#ifdef VINDREL_LIBRARY_DIR
    return QStringLiteral(VINDREL_LIBRARY_DIR "/vindrel-wayland.so");
#else
    return QCoreApplication::applicationDirPath() + QStringLiteral("/vindrel-wayland.so");
#endif
}

} // namespace

std::unique_ptr<DisplayPowerControl>
loadWaylandDisplayPower(const QString& platformName, const QDBusConnection& sessionBus, QString& whyNot)
{
    // Loaded once and never unloaded: the backend's code lives in it for as long as the program runs.
    // https://doc.qt.io/qt-6/qlibrary.html
    static QLibrary library(waylandModulePath());
    using Create = DisplayPowerControl* (*)(const QString&, const QDBusConnection&);
    const auto create = reinterpret_cast<Create>(library.resolve("vindrelCreateWaylandDisplayPower"));
    if (!create) {
        whyNot = library.errorString();
        return nullptr;
    }
    return std::unique_ptr<DisplayPowerControl>(create(platformName, sessionBus));
}
