#pragma once

#include <memory>

class QCoreApplication;
class QTranslator;

// The texts that Qt draws itself (the edits' context menu, the names of keys) are German, whatever
// language the system runs in, from Qt's own German translation built into the program. Where it
// cannot be read or installed, the program goes on with Qt's English texts.

// Reads the translation into `translator`; any thread, also before the application object exists.
bool loadGermanQtTexts(QTranslator& translator);
// Installs what was read (false for null); the application takes the translator over.
bool installGermanQtTexts(QCoreApplication& app, std::unique_ptr<QTranslator> translator);
