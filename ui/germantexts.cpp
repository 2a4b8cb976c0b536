#include "germantexts.h"

#include <QCoreApplication>
#include <QResource>
#include <QTranslator>

namespace {

// A translation in memory is read in place: the translator holds on to the bytes.
class TranslatorWithTexts : public QTranslator
{
public:
    explicit TranslatorWithTexts(QByteArray texts) : m_texts(std::move(texts)) {}

    bool load()
    {
        return !m_texts.isEmpty() &&
               QTranslator::load(reinterpret_cast<const uchar*>(m_texts.constData()), int(m_texts.size()));
    }

private:
    QByteArray m_texts;
};

} // namespace

QByteArray readGermanQtTexts()
{
    // Where the resource is stored as it is, the bytes are the program's own, not a copy.
    const QResource resource(QStringLiteral(":/translations/qtbase_de.qm"));
    return resource.isValid() ? resource.uncompressedData() : QByteArray();
}

std::unique_ptr<QTranslator> germanQtTranslator(QByteArray texts)
{
    auto translator = std::make_unique<TranslatorWithTexts>(std::move(texts));
    if (!translator->load())
        return nullptr;
    return translator;
}

bool installGermanQtTexts(QCoreApplication& app, std::unique_ptr<QTranslator> translator)
{
    if (!translator || !QCoreApplication::installTranslator(translator.get()))
        return false;
    translator.release()->setParent(&app);
    return true;
}
