// Stands in for a screen reader on the accessibility bus: asks the registry for every object,
// window and focus event of every application (as a screen reader does when it starts), so that
// programs send them, and counts the events that come. Prints the count every second.
//   bench_screenreader
// The session bus is the one in DBUS_SESSION_BUS_ADDRESS; the accessibility bus is asked of it.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QTimer>

#include <cstdio>

namespace {

class EventCounter : public QObject
{
    Q_OBJECT
public:
    qint64 count = 0;

public Q_SLOTS:
    void event(const QDBusMessage&) { ++count; }
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
    const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
    if (!address.isValid()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(address.error().message()));
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("a11y"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot reach the accessibility bus at %s\n", qPrintable(address.value()));
        return 1;
    }

    EventCounter counter;
    for (const char* kind : {"Object", "Window", "Focus"})
        bus.connect(QString(), QString(), QStringLiteral("org.a11y.atspi.Event.") + QLatin1String(kind),
                    QString(), &counter, SLOT(event(QDBusMessage)));
    QDBusInterface registry(QStringLiteral("org.a11y.atspi.Registry"),
                            QStringLiteral("/org/a11y/atspi/registry"),
                            QStringLiteral("org.a11y.atspi.Registry"), bus);
    for (const char* event : {"object:", "window:", "focus:"}) {
        const QDBusMessage reply =
            registry.call(QStringLiteral("RegisterEvent"), QLatin1String(event), QStringList(), QString());
        if (reply.type() == QDBusMessage::ErrorMessage) {
            std::fprintf(stderr, "RegisterEvent %s: %s\n", event, qPrintable(reply.errorMessage()));
            return 1;
        }
    }
    std::printf("listening\n");
    std::fflush(stdout);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&counter] {
        std::printf("events %lld\n", static_cast<long long>(counter.count));
        std::fflush(stdout);
    });
    report.start(1000);
    return QCoreApplication::exec();
}

#include "screenreader.moc"
