#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>

// The 32-bit bitmap images of an icon file (.ico), in the file's order, as straight (not
// premultiplied) ARGB. Images stored as PNG and images of other depths are left out, as is all of
// a file that is not an icon file.
QList<QImage> icoBitmaps(const QByteArray& ico);

// The images of the application icon: the bitmap images (16 to 48 pixels) of the icon the executable
// carries. They are read as they are stored; no image format plugin is loaded and nothing is
// decompressed. Any thread, also before the application object exists.
QList<QImage> applicationIconImages();
