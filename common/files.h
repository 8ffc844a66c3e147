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

// Where the jukebox and its helper programs exchange files (the batch file of the CD-Text run,
// the fetcher's answer): programFolder (ANSI, with a trailing "/") when this user may write
// into it, else the private temp folder (an installed copy in a folder of the system).
std::string HelperFilesFolder(std::string_view programFolder);
