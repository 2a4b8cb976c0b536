#pragma once

#include <QAccessible>

// Qt 6.4 reads a text by words and sentences, but asked for the word or the sentence just past the
// last character, its reading never returns (and the program with it). Nothing is there: the
// answer is empty, with both offsets -1, as Qt's own answer for a character there. A line or a
// paragraph holds the end of the text, and Qt answers for it. Offset -1 stands for the end; the
// caret's -2 is resolved before.
inline bool nothingPastTheEnd(int offset, int characterCount, QAccessible::TextBoundaryType boundary,
                              int* startOffset, int* endOffset)
{
    if ((offset != -1 && offset != characterCount) || boundary == QAccessible::LineBoundary ||
        boundary == QAccessible::ParagraphBoundary || boundary == QAccessible::NoBoundary)
        return false;
    *startOffset = *endOffset = -1;
    return true;
}
