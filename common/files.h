#pragma once

// File and folder routines: listing files by extension, the recycle bin, the temp folder.

#include <string>
#include <string_view>
#include <vector>

// Appends the files of folder whose extension is ext ("mp3", ".MP3"; "" or "*.*" for all),
// in the file system's order; with recurse the files of subfolders at any depth stand where
// the subfolder was met. With fullPath each name has the folder path in front.
void ListFiles(std::vector<std::string>& list, std::string_view folder, std::string_view ext, bool recurse,
    bool fullPath);

// Moves a file or folder to the Trash; a failure is silent.
void MoveToRecycleBin(std::string_view path);

// The private folder for temporary files, with a trailing "/"; empty when it is not usable.
std::string GetTempFolder();
