#include "qtansi.h"

#include "platform/text/text.h"

#include <QFile>

namespace platform {

QString AnsiToQString(std::string_view ansi)
{
    if (ansi.empty())
        return {};
    const std::u16string wide = AnsiToUtf16(ansi);
    return QString(
        reinterpret_cast<const QChar*>(wide.data()), static_cast<qsizetype>(wide.size()));
}

std::string QStringToAnsi(const QString& text)
{
    if (text.isEmpty())
        return {};
    return Utf16ToAnsi(std::u16string_view(
        reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())));
}

std::string QPathToAnsi(const QString& path)
{
    const QByteArray host = QFile::encodeName(path);
    return HostPathToAnsi(std::string_view(host.constData(), static_cast<size_t>(host.size())));
}

QString AnsiToQPath(std::string_view ansiPath)
{
    const std::string host = AnsiToUtf8(ansiPath);
    return QFile::decodeName(QByteArray(host.data(), static_cast<qsizetype>(host.size())));
}

} // namespace platform
