#include "powersource_linux.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr PowerRecord kUnknown{255, 255};
constexpr PowerRecord kNoSystemBattery{128, 255};

// One attribute file of a supply's folder. Absent means the driver does not offer it; Unreadable
// means something stands at that name but gives no text (a read error, a folder, a dangling link).
struct Attribute
{
    enum State
    {
        Absent,
        Unreadable,
        Read
    } state = Absent;
    QByteArray text;
};

Attribute readAttribute(const QDir& supply, const QString& name)
{
    const QString path = supply.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        const QFileInfo info(path);
        // exists() follows links, so a dangling one would pass for an absent file.
        return {info.exists() || info.isSymLink() ? Attribute::Unreadable : Attribute::Absent, {}};
    }
    const QByteArray text = file.readAll();
    // Some drivers fail the read itself (EIO, ENODATA, ENODEV) while the battery cannot be queried.
    if (file.error() != QFileDevice::NoError)
        return {Attribute::Unreadable, {}};
    return {Attribute::Read, text.trimmed()};
}

// Drivers list files that fail while the rest of the folder reads fine, so a file that cannot be
// read, or does not hold a number, counts as absent: the battery's other figures still serve.
std::optional<qint64> readNumber(const QDir& supply, const QString& name)
{
    const Attribute attribute = readAttribute(supply, name);
    if (attribute.state != Attribute::Read)
        return std::nullopt;
    bool parsed = false;
    const qint64 value = attribute.text.toLongLong(&parsed);
    if (!parsed)
        return std::nullopt;
    return value;
}

QByteArray readText(const QDir& supply, const QString& name)
{
    return readAttribute(supply, name).text;
}

// A "now" and "full" pair (energy in µWh or charge in µAh), usable only when both are there and
// full is above zero.
struct Amount
{
    double now = 0;
    double full = 0;
};

std::optional<Amount> readAmount(const QDir& supply, const QString& nowName, const QString& fullName)
{
    const std::optional<qint64> now = readNumber(supply, nowName);
    const std::optional<qint64> full = readNumber(supply, fullName);
    if (!now || !full || *full <= 0)
        return std::nullopt;
    return Amount{double(std::max<qint64>(*now, 0)), double(*full)};
}

// Limited before it is rounded: a driver's "now" far above its "full" must not overflow the int.
int percentOf(Amount amount)
{
    return qRound(std::clamp(100.0 * amount.now / amount.full, 0.0, 100.0));
}

struct Battery
{
    std::optional<qint64> capacity; // percent, as the driver states it
    std::optional<Amount> energy;
    std::optional<Amount> charge;
    bool charging = false;

    // The driver's own percentage first; where it gives none, the ratio it can give.
    std::optional<int> percent() const
    {
        if (capacity)
            return int(std::clamp<qint64>(*capacity, 0, 100));
        if (energy)
            return percentOf(*energy);
        if (charge)
            return percentOf(*charge);
        return std::nullopt;
    }
};

enum class Entry
{
    NotCounted,
    Counted,
    Unreadable // a system battery, or what may be one, that gives no charge
};

// Reads one supply folder; a battery that powers the system, is present and gives its charge goes
// into battery.
Entry readEntry(const QDir& supply, Battery& battery)
{
    // Without its type a supply may be the battery as well as anything else; it counts as one whose
    // charge cannot be read, so it neither hides a good battery nor passes for "no battery".
    const Attribute type = readAttribute(supply, QStringLiteral("type"));
    if (type.state == Attribute::Unreadable)
        return Entry::Unreadable;
    // A UPS powers the system as a battery does; Windows counts it as one too.
    if (type.text != "Battery" && type.text != "UPS")
        return Entry::NotCounted;

    // A peripheral's battery (a wireless mouse, a keyboard) says scope Device; the system's says
    // System, Unknown or nothing.
    if (readText(supply, QStringLiteral("scope")) == "Device")
        return Entry::NotCounted;

    // Drivers without a removable battery leave the file out.
    if (readNumber(supply, QStringLiteral("present")) == 0)
        return Entry::NotCounted;

    battery.charging = readText(supply, QStringLiteral("status")) == "Charging";
    battery.capacity = readNumber(supply, QStringLiteral("capacity"));
    battery.energy = readAmount(supply, QStringLiteral("energy_now"), QStringLiteral("energy_full"));
    battery.charge = readAmount(supply, QStringLiteral("charge_now"), QStringLiteral("charge_full"));
    return battery.percent() ? Entry::Counted : Entry::Unreadable;
}

// Several batteries count by what they hold, so a nearly empty large one outweighs a full small
// one. Energy first; charge where every battery gives only charge (that assumes like voltages).
// Where the batteries do not all give the same measure, each counts with its own percent alike.
int combinedPercent(const QList<Battery>& batteries)
{
    if (batteries.size() == 1)
        return *batteries.front().percent();

    const auto sum = [&](std::optional<Amount> Battery::*measure) -> std::optional<Amount> {
        Amount total;
        for (const Battery& battery : batteries) {
            const std::optional<Amount>& amount = battery.*measure;
            if (!amount)
                return std::nullopt;
            total.now += amount->now;
            total.full += amount->full;
        }
        return total;
    };
    if (const std::optional<Amount> energy = sum(&Battery::energy))
        return percentOf(*energy);
    if (const std::optional<Amount> charge = sum(&Battery::charge))
        return percentOf(*charge);

    int total = 0;
    for (const Battery& battery : batteries)
        total += *battery.percent();
    return qRound(double(total) / double(batteries.size()));
}

// The level bits as Windows sets them: high above 66 %, low below 33 %, critical (alone) below 5 %.
quint8 flagFor(int percent, bool charging)
{
    quint8 flag = 0;
    if (percent > 66)
        flag = 1;
    else if (percent < 5)
        flag = 4;
    else if (percent < 33)
        flag = 2;
    if (charging)
        flag |= 8;
    return flag;
}

} // namespace

LinuxPowerSource::LinuxPowerSource(QString root) : m_root(std::move(root))
{}

PowerRecord LinuxPowerSource::read()
{
    const QDir root(m_root);
    QList<Battery> batteries;
    bool unreadable = false;
    // The entries in /sys/class/power_supply are links to folders; QDir::Dirs follows them.
    for (const QString& name : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        Battery battery;
        switch (readEntry(QDir(root.filePath(name)), battery)) {
        case Entry::Unreadable: unreadable = true; break;
        case Entry::Counted: batteries.append(battery); break;
        case Entry::NotCounted: break;
        }
    }
    // A battery that gives no charge is left out; only when none gives one is the state unknown.
    if (batteries.isEmpty())
        return unreadable ? kUnknown : kNoSystemBattery;

    const int percent = combinedPercent(batteries);
    const bool charging = std::any_of(batteries.cbegin(), batteries.cend(),
                                      [](const Battery& battery) { return battery.charging; });
    return PowerRecord{flagFor(percent, charging), quint8(percent)};
}

std::unique_ptr<PowerSource> createPowerSource()
{
    return std::make_unique<LinuxPowerSource>();
}
