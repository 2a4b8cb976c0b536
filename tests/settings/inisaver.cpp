// Saves one key of a settings file over and over, with values alternately long and short, until
// it is killed. It continues from the value the file holds, and prints each number once its save has
// returned.
//   inisaver <file>
#include <QCoreApplication>
#include <QString>

#include <cstdio>

#include "inifile.h"
#include "savedvalue.h"

int main(int argc, char* argv[])
{
    if (argc < 2)
        return 2;
    IniFile ini(QString::fromLocal8Bit(argv[1]));
    const int start = savedNumber(ini.readString(savedSection(), savedKey(), QString())) + 1;
    for (int n = start;; ++n) {
        ini.writeString(savedSection(), savedKey(), savedValue(n));
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}
