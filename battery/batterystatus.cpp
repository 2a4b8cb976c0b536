#include "batterystatus.h"

BatteryStatus batteryStatusOf(const PowerRecord& record)
{
    BatteryStatus status;
    switch (record.batteryFlag) {
    case 1: status.state = QStringLiteral("Hoher Ladezustand"); break;
    case 2: status.state = QStringLiteral("Niedriger Ladezustand"); break;
    case 4: status.state = QStringLiteral("Kritischer Ladezustand"); break;
    case 8: status.state = QStringLiteral("Die Batterie wird geladen"); break;
    case 128: status.state = QStringLiteral("Es existiert keine System-Batterie"); break;
    case 255: status.state = QStringLiteral("Unbekannter Status"); break;
    default: break;
    }
    status.charge = record.lifePercent == 255 ? QStringLiteral("0") : QString::number(record.lifePercent);
    return status;
}
