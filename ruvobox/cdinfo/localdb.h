#pragma once

// The local CD database: an INI file (CP932, CR LF, values without quotes) that remembers the
// titles of discs under their disc key and of single songs under their song identifier. Every
// call loads the file anew; nothing is kept in memory between calls.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/cdtrack.h"

// The database file could not be written; the file on disk is as it was before.
class TLocalDbWriteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The database path of the setting "lcddbpath": empty (no database) for an empty setting, the
// trimmed setting when it is an absolute path, else the trimmed setting under programFolder.
std::string LocalDbPath(std::string_view setting, std::string_view programFolder);

// Writes record as the entry section (a disc key, or a song identifier "N...") into the
// database at dbPath, creating the file and its folders when needed. dateText is the value of
// "date" (DateTimeText of the program's formats). Keys already in the section are replaced in
// place, new ones appended; track keys beyond the record's tracks stay. Returns false, writing
// nothing, when there is no database path, the section name is blank, or the folder cannot be
// made. Throws TLocalDbWriteError when the file is read-only or cannot be replaced.
bool SaveToLocalDb(const std::string& dbPath, std::string_view section, const TLocalCDDB& record,
    std::string_view dateText);

// Looks the entry section up. values receives its key lines ("key=value" + CR LF each), or
// the empty text when there is no file, no such section or no key line in it. When values is
// not blank, record is filled from the entry; otherwise record is left alone.
void ReadLocalDbEntry(
    const std::string& dbPath, std::string_view section, TLocalCDDB& record, std::string& values);

// Splits a stored track text into title and artist: "Title(Artist)" (full-width brackets
// too), "Artist _/_ Title", "Artist / Title"; any other text is the title, with fallbackArtist.
void SplitTrackTitle(std::string_view text, std::string_view fallbackArtist, std::string& title,
    std::string& artist);

// A stored count ("numplay", "NumTracks"): optional sign and decimal digits fitting 32 bits,
// blanks around allowed; 0 for anything else.
int32_t ParseStoredCount(std::string_view stored);

// The backup name of the database: its extension replaced by ".bak".
std::string LocalDbBackupPath(const std::string& dbPath);

// Moves the database aside: an existing backup goes to the recycle bin, then the database is
// renamed to the backup name. True when the database was moved; false when there was none or
// the rename failed (the database then stays where it is).
bool ClearLocalDb(const std::string& dbPath);
