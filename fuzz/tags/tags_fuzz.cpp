// ReadTags on arbitrary bytes taken as an MP3 or WAV file, plus what the writers read before
// they touch a file: the chunk walk of the WAV writer and the frames of the old ID3v2 tag that
// the MP3 writer keeps. None may read outside the bytes it was given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ruvobox/songinfo/myid3v2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes;
    if (size > 0)
        bytes.assign(reinterpret_cast<const char*>(data), size);
    const ruvobox::TTagFile file = ruvobox::TTagFile::FromBytes(std::move(bytes));
    ruvobox::TID3v2 tag;
    tag.ReadTags(file, "fuzz.mp3");
    tag.BuildCommentKeys();
    tag.ParseCommentKeys();
    (void)ruvobox::FindRiffInfoPlace(file);
    (void)ruvobox::KeptId3v2Frames(file);
    return 0;
}
