#pragma once

#include <QByteArray>

#include <memory>

class QCoreApplication;
class QTranslator;

// The texts that Qt draws itself (the edits' context menu, the names of keys) are German, whatever
// language the system runs in, from Qt's own German translation built into the program. Where it
// cannot be read or installed, the program goes on with Qt's English texts.

// The translation's bytes as built into the program, unpacked; empty where they cannot be read. Any
// thread, also before the application object exists.
QByteArray readGermanQtTexts();
// A translator for those bytes, which it keeps for as long as it lives; null where they hold no
// translation. The thread of the application object, where the translator is used.
std::unique_ptr<QTranslator> germanQtTranslator(QByteArray texts);
// Installs what was read (false for null); the application takes the translator over.
bool installGermanQtTexts(QCoreApplication& app, std::unique_ptr<QTranslator> translator);
