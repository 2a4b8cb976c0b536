#include "powerstatus.h"

void powerStatusTexts(const PowerRecord& record, QString& prozent, QString& battery)
{
    switch (record.BatteryFlag) {
    case 1: battery = QStringLiteral("Hoher Ladezustand"); break;
    case 2: battery = QStringLiteral("Niedriger Ladezustand"); break;
    case 4: battery = QStringLiteral("Kritischer Ladezustand"); break;
    case 8: battery = QStringLiteral("Die Batterie wird geladen"); break;
    case 128: battery = QStringLiteral("Es existiert keine System-Batterie"); break;
    case 255: battery = QStringLiteral("Unbekannter Status"); break;
    default: battery.clear(); break;
    }
    prozent =
        record.BatteryLifePercent == 255 ? QStringLiteral("0") : QString::number(record.BatteryLifePercent);
}
