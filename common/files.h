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

// The two layouts. Portable: the program folder can be written, and it holds the settings and
// everything the programs store, as on Windows. Installed (a folder of the system that this
// user cannot write): the settings go to $XDG_CONFIG_HOME/Ruvobox/, the local CD database,
// playlists and the helpers' exchange files to $XDG_DATA_HOME/Ruvobox/.
//
// Whether this user may write into the folder (ANSI).
bool IsWritableFolder(std::string_view folder);
// The folder for the settings, and the one for stored data (ANSI, trailing "/"): programFolder
// when it can be written, else the user's folder, made when missing; empty when that cannot be
// made or written either (a settings folder that can be read is kept: its file is read, and a
// save that fails there goes to the temp folder).
std::string SettingsFolderFor(std::string_view programFolder);
std::string DataFolderFor(std::string_view programFolder);

// Where the jukebox and its helper programs exchange files (the batch file of the CD-Text run,
// the fetcher's answer): the data folder (DataFolderFor), else the private temp folder.
std::string HelperFilesFolder(std::string_view programFolder);
