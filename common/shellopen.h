#pragma once

// Opening documents and web addresses with the desktop's handlers.

#include <string_view>

// Opens the document with the program the desktop associates with its type. A relative path
// is taken from the program's folder. Returns a code above 32 when the opener was started,
// 2 when the document does not exist, 31 when there is no opener.
int ShellOpenDocument(std::string_view path, int showCommand);

// Opens the address in the default web browser; failures are silent.
void OpenUrl(std::string_view url);
