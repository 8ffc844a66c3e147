#pragma once

// Copies of the songs' own pictures for the desktop's media controls, which take a picture
// only as a file address: one file per distinct picture in the user's cache folder.

#include <string>

#include "ruvobox/images/embeddedart.h"

namespace ruvobox {

// $XDG_CACHE_HOME/Ruvobox/art (else ~/.cache/Ruvobox/art): a host path without a trailing "/".
// Nothing is created here.
std::string ArtCacheFolder();

// The cached copy of picture in folder (host path), written on first use: named after the
// SHA-256 of the bytes with the extension of the MIME type, written into a temporary file
// that is renamed into place, so a reader never sees half a picture. Missing folders are made
// with mode 0700, the file with 0600. Returns the copy's host path; "" when it cannot be
// written. Safe to call on any thread.
std::string CacheArtCopy(const TEmbeddedPicture& picture, const std::string& folder);

} // namespace ruvobox
