#pragma once

class QCoreApplication;

// Makes the texts that Qt draws itself (the edits' context menu, the names of keys) German, whatever
// language the system runs in, from Qt's own German translation built into the program. Returns
// false when it could not be loaded; the program then goes on with Qt's English texts.
bool installGermanQtTexts(QCoreApplication& app);
