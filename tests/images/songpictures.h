#pragma once

// Song files with pictures in their tags, for the tests of the jacket screen and the desktop's
// player: mutagen (Debian's, under /usr/bin/python3) attaches them.

#include <string>
#include <vector>

#include "../audio/testaudio.h"

// Gives a file its pictures with mutagen, in the order given: "type:mime:path" each (type as
// in ID3v2 and FLAC, 3 the front cover). MP4 has no picture types: its "covr" list keeps the
// order. Every kind has its own way: ID3v2 APIC frames (MP3, and WAV's "id3 " chunk), FLAC
// PICTURE blocks, base64 METADATA_BLOCK_PICTURE comments in Ogg, MP4Cover items.
inline const char* const kAttachScript = R"(
import sys, base64
import mutagen
from mutagen.id3 import ID3, APIC
from mutagen.flac import FLAC, Picture
from mutagen.mp4 import MP4, MP4Cover
from mutagen.oggvorbis import OggVorbis
from mutagen.oggopus import OggOpus
from mutagen.mp3 import MP3
from mutagen.wave import WAVE
path = sys.argv[1]
pictures = []
for spec in sys.argv[2:]:
    kind, mime, name = spec.split(':', 2)
    pictures.append((int(kind), mime, open(name, 'rb').read()))
f = mutagen.File(path)
if isinstance(f, (MP3, WAVE)):
    if f.tags is None:
        f.add_tags()
    for i, (kind, mime, data) in enumerate(pictures):
        f.tags.add(APIC(encoding=3, mime=mime, type=kind, desc='p%d' % i, data=data))
elif isinstance(f, FLAC):
    for kind, mime, data in pictures:
        p = Picture(); p.type = kind; p.mime = mime; p.data = data
        f.add_picture(p)
elif isinstance(f, (OggVorbis, OggOpus)):
    values = []
    for kind, mime, data in pictures:
        p = Picture(); p.type = kind; p.mime = mime; p.data = data
        values.append(base64.b64encode(p.write()).decode('ascii'))
    f['metadata_block_picture'] = values
elif isinstance(f, MP4):
    f['covr'] = [MP4Cover(data, MP4Cover.FORMAT_PNG if mime == 'image/png'
                          else MP4Cover.FORMAT_JPEG) for kind, mime, data in pictures]
else:
    sys.exit(2)
f.save()
)";

// Attaches pictures ("type:mime:path" each) to the song file at path; false when mutagen failed.
inline bool AttachPictures(const std::string& path, const std::vector<std::string>& pictures)
{
    std::string command = "/usr/bin/python3 -c " + testaudio::ShellQuote(kAttachScript) + " "
        + testaudio::ShellQuote(path);
    for (const std::string& picture : pictures)
        command += " " + testaudio::ShellQuote(picture);
    return testaudio::Run(command) == 0;
}
