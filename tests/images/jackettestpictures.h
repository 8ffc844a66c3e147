#pragma once

// Picture files for the jacket tests, made by the test in its own folder.

#include <filesystem>
#include <fstream>
#include <string>

#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>

#include "platform/text/text.h"

// The offscreen application the picture code needs for Qt's image plugins.
inline void EnsureJacketTestApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return;
    static int argc = 1;
    static char name[] = "jacket_test";
    static char* argv[] = { name, nullptr };
    new QGuiApplication(argc, argv);
}

// A picture of one colour, written in format ("jpg", "png") to path (a host path).
inline bool WritePicture(const std::filesystem::path& path, int width, int height, QRgb colour,
    const char* format = "jpg")
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    QImageWriter writer(QString::fromStdString(path.string()), format);
    if (std::string(format) == "jpg")
        writer.setQuality(95);
    return writer.write(image);
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The host path of an ANSI name inside a host folder.
inline std::filesystem::path HostPath(const std::filesystem::path& folder, const std::string& ansi)
{
    return folder / platform::AnsiToUtf8(ansi);
}
