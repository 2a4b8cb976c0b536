// Display power through GNOME Shell's display configuration service (Mutter).
#include "displaypower_wayland.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>

namespace {

// https://gitlab.gnome.org/GNOME/mutter/-/blob/main/data/dbus-interfaces/org.gnome.Mutter.DisplayConfig.xml
// PowerSaveMode (readwrite, int32): 0 on, 1 standby, 2 suspend, 3 off.
class GnomeDisplayPower final : public DisplayPowerControl
{
public:
    explicit GnomeDisplayPower(const QDBusConnection& bus) : m_bus(bus) {}

    void setPower(DisplayPower state) override
    {
        // Mutter's power-save modes: 0 on, 1 standby, 2 suspend, 3 off.
        int mode = 0;
        if (state == DisplayPower::Standby)
            mode = 1;
        else if (state == DisplayPower::Off)
            mode = 3;

        const QString displayConfig = QStringLiteral("org.gnome.Mutter.DisplayConfig");
        // org.freedesktop.DBus.Properties.Set, as the D-Bus reference at dbus.freedesktop.org/doc describes
        // it
        QDBusMessage set = QDBusMessage::createMethodCall(
            displayConfig, QStringLiteral("/org/gnome/Mutter/DisplayConfig"),
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        set << displayConfig << QStringLiteral("PowerSaveMode")
            << QVariant::fromValue(QDBusVariant(QVariant::fromValue(qint32(mode))));
        // The request only asks: nothing waits for the reply. An error that comes back (Mutter
        // cannot switch this session's monitors, or does not allow us) is told once.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(set), &m_replies);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &m_replies,
                         [this](QDBusPendingCallWatcher* call) {
                             call->deleteLater();
                             if (call->isError())
                                 reportRefusal(QStringLiteral("Mutter schaltet die Anzeige nicht (%1: %2)")
                                                   .arg(call->error().name(), call->error().message()));
                         });
    }

    QString backend() const override { return QStringLiteral("gnome"); }

private:
    QDBusConnection m_bus;
    // Parent of the replies still awaited; they go with the backend.
    QObject m_replies;
};

} // namespace

std::unique_ptr<DisplayPowerControl> createGnomeDisplayPower(const QDBusConnection& sessionBus)
{
    return std::make_unique<GnomeDisplayPower>(sessionBus);
}

bool busNameOwned(const QDBusConnection& bus, const QString& name)
{
    if (!bus.isConnected())
        return false;
    // org.freedesktop.DBus.NameHasOwner, as the D-Bus reference at dbus.freedesktop.org/doc describes it
    const QDBusReply<bool> owned = bus.interface()->isServiceRegistered(name);
    return owned.isValid() && owned.value();
}
