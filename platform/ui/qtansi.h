#pragma once

// The two doors between ANSI text (CP932 bytes) and Qt's QString. ANSI text reaches a widget
// only through these; QString::fromStdString or fromUtf8 on ANSI bytes would garble it.

#include <string>
#include <string_view>

#include <QString>

namespace platform {

QString AnsiToQString(std::string_view ansi);
// Characters that CP932 lacks become "?".
std::string QStringToAnsi(const QString& text);

} // namespace platform
