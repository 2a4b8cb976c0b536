#pragma once

#include <QAccessible>
#include <QString>

#include <optional>

// The character, word or sentence of text at offset, as a screen reader asks for it, read as Qt
// reads any text (the item between the nearest edges of items around the offset), but always
// answered. Qt 6.4's own reading never returns for the word or sentence just past the last
// character, nor for the word at the start of a text that begins with no word ("#Batt", a blank,
// an emoji): a screen reader asking hung the whole program. Where nothing is there (past the last
// character, and at the end of a text that ends with a word or a sentence) the answer is an empty
// text, with both offsets -1, as Qt answers for a character there.
//
// Offset -1 stands for the end; the caret's -2 is resolved before. Lines, paragraphs and the whole
// text are not read here (nothing: Qt answers for them).
std::optional<QString> textItemAt(const QString& text, int offset, QAccessible::TextBoundaryType boundary,
                                  int* startOffset, int* endOffset);
