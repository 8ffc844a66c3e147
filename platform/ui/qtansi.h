#pragma once

// The two doors between ANSI text (CP932 bytes) and Qt's QString. ANSI text reaches a widget
// only through these; QString::fromStdString or fromUtf8 on ANSI bytes would garble it.

#include <string>
#include <string_view>

#include <QString>

namespace platform {

QString AnsiToQString(std::string_view ansi);
std::string QStringToAnsi(const QString& text);

// File paths between Qt and ANSI text: through the file system's own bytes, so a path comes
// back as the same file (see HostPathToAnsi).
std::string QPathToAnsi(const QString& path);
QString AnsiToQPath(std::string_view ansiPath);

} // namespace platform
