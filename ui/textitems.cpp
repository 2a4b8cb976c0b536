#include "textitems.h"

#include <QTextBoundaryFinder>

#include <algorithm>

std::optional<QString> textItemAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                                  int* startOffset, int* endOffset)
{
    QTextBoundaryFinder::BoundaryType type = QTextBoundaryFinder::Grapheme;
    switch (boundary) {
    case QAccessible::CharBoundary: type = QTextBoundaryFinder::Grapheme; break;
    case QAccessible::WordBoundary: type = QTextBoundaryFinder::Word; break;
    case QAccessible::SentenceBoundary: type = QTextBoundaryFinder::Sentence; break;
    default: return std::nullopt;
    }
    if (offset == -1)
        offset = int(text.size());
    *startOffset = *endOffset = -1;
    if (offset < 0 || offset > text.size() ||
        (offset == text.size() && type == QTextBoundaryFinder::Grapheme))
        return QString();

    // https://doc.qt.io/qt-6/qtextboundaryfinder.html: the text's start and end are boundaries.
    constexpr QTextBoundaryFinder::BoundaryReasons edges =
        QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
    QTextBoundaryFinder finder(type, text);
    finder.setPosition(offset);
    while (finder.position() > 0 && !(finder.boundaryReasons() & edges))
        finder.toPreviousBoundary();
    const int start = int(std::max<qsizetype>(finder.position(), 0));
    // At the end of a text that ends with a word or a sentence, nothing follows: Qt's reading would
    // search for the item's end for ever. (A text that ends otherwise, with " %" or ".", gives
    // that last item, as Qt's does.)
    if (start == text.size())
        return QString();
    finder.setPosition(start);
    while (finder.toNextBoundary() > 0 && finder.position() < text.size() &&
           !(finder.boundaryReasons() & edges)) {
    }
    const int end = finder.position() > start ? int(finder.position()) : int(text.size());
    *startOffset = start;
    *endOffset = end;
    return text.mid(start, end - start);
}
