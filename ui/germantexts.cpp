#include "germantexts.h"

#include <QCoreApplication>
#include <QTranslator>

bool loadGermanQtTexts(QTranslator& translator)
{
    return translator.load(QStringLiteral(":/translations/qtbase_de.qm"));
}

bool installGermanQtTexts(QCoreApplication& app, std::unique_ptr<QTranslator> translator)
{
    if (!translator || !QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&app);
    return true;
}
