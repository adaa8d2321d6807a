#pragma once
// Path rules of the platform: which characters separate folders, the folder
// part and the extension of a name, and the conversion to the bytes that the
// system calls take. On Linux only '/' separates; a backslash or a colon is
// an ordinary character of a file name.
#include <QByteArray>
#include <QString>

namespace plat {

bool IsPathSeparator(QChar c);

// Index of the last separator in path, or -1 when it holds none.
qsizetype LastSeparator(const QString& path);

// The name up to and including its last separator; empty when it has none.
QString FolderPart(const QString& path);

// The text from the last full stop, provided that no separator follows it;
// empty otherwise.
QString FileExtension(const QString& path);

// The path with its extension (see FileExtension) replaced by ext, or with
// ext appended when it has none.
QString ChangeExtension(const QString& path, const QString& ext);

// A NUL cuts a path short in every system call, so that the call would act on
// another file; such paths are refused before they reach the system.
bool HasNul(const QString& path);

// The bytes of the path as the file system takes them.
QByteArray NativePath(const QString& path);

}  // namespace plat
