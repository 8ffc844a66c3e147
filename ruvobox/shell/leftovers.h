#pragma once

// What a run that ended without its own clean-up (a crash, a kill) left behind.

#include <string>

namespace ruvobox {

// Removes our own leftovers older than a few minutes, only names we make and only in our own
// folders: the hidden copies of files being replaced (settings, database, registry hives, the
// desktop's mimeapps.list and our desktop entry), CD-Text reports and the batch file. Takes the
// program folder as ANSI text. Returns how many files went.
size_t RemoveOwnLeftovers(const std::string& programFolder);

} // namespace ruvobox
