#pragma once

// Recognising an audio CD: the CD drives of the machine, the audio-CD test with the disc key,
// and the start and length of every track read from the drive's TrackNN.cda stubs. The drives
// are those of platform/drives (real and virtual alike).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The root paths of all CD-ROM drives ("D:\"), in the order of the logical drive listing,
// each followed by CR LF; empty when there is none.
std::string ListCdDrives();

// The disc key: the volume serial number in upper-case hexadecimal, at least four digits.
std::string DiscKeyText(uint32_t serialNumber);

// True when the drive of root holds a volume labelled "AUDIO CD" (ASCII letters compared
// without case). key receives the disc key of whatever volume is mounted, also when the label
// differs; it is empty when no volume can be read (no disc, tray open).
bool CheckAudioCd(std::string_view root, std::string& key);

// A track stub that is listed but cannot be read; ends the loading of the disc.
class TCdaReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Clears lines and adds, per .cda stub in the drive's root (in listing order), the track's
// length and start in whole seconds as "%d %d". Only the first character of drive is used, as
// the drive letter; a blank drive adds nothing. A stub shorter than 44 bytes reads as zeros
// where it ends. Throws TCdaReadError when a listed stub cannot be read.
void ReadCdaTrackTimes(std::string_view drive, std::vector<std::string>& lines);
