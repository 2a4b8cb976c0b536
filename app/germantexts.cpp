/*
 * Installs the built-in German Qt translation; the application owns the translator, which is
 * deleted at once on failure.
 */
#include "germantexts.h"

#include <QCoreApplication>
#include <QTranslator>

bool installGermanQtTexts(QCoreApplication& app)
{
    auto* translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral(":/translations/qtbase_de.qm")) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
