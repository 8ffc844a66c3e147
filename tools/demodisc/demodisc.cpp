// Makes the demo disc: a virtual drive folder with a cue sheet (CP932) and a bin file of
// three short tracks of generated music, with Japanese CD-Text.
//
//   demodisc <folder>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text/text.h"

namespace {

// Renders three looping synthesized melodies into one raw 16-bit stereo PCM buffer and writes it
// as demo.bin, building a matching cue sheet as it goes. The cue text is assembled in UTF-8 and
// converted to CP932 only when written. A single frame counter, position, drives both the INDEX
// timestamps and how much audio or silence has been appended, so the two files stay aligned. Each
// CD frame is 588 stereo samples, and a track's length is set by its frame count, not by its
// melody.
constexpr int kSampleRate = 44100;
constexpr int kSamplesPerFrame = 588;
constexpr double kPi = 3.14159265358979323846;

struct Note
{
    int semitone; // from A4; 100 = rest
    int eighths; // length in eighth notes
};

struct Track
{
    const char* title; // UTF-8
    const char* performer;
    int frames; // CD frames of 1/75 s
    double tempo; // eighth notes per second
    std::vector<Note> melody;
    int gapFrames; // silence before INDEX 01 (INDEX 00 .. INDEX 01)
};

double Frequency(int semitone)
{
    return 440.0 * std::pow(2.0, semitone / 12.0);
}

// The track's audio: a plucked melody with a soft fifth below, panned a little apart.
void AppendTrack(std::vector<int16_t>& pcm, const Track& track)
{
    // A frame is 588 stereo sample pairs, so the buffer grows by frames * 588 * 2 int16 values.
    const long samples = long { track.frames } * kSamplesPerFrame;
    // Every note lasts one eighth at this tempo: 44100 / 4.0 = 11025 samples for the first track.
    // The eighths field is not read.
    const long noteSamples = static_cast<long>(kSampleRate / track.tempo);
    for (long i = 0; i < samples; ++i) {
        // The melody loops. The first track's eight notes repeat every 2 s until 695 frames
        // (408660 samples) are filled.
        size_t index = static_cast<size_t>(i / noteSamples) % track.melody.size();
        const Note& note = track.melody[index];
        // t restarts at zero for each note, which gives each note its pluck attack and decay.
        double t = static_cast<double>(i % noteSamples) / kSampleRate;
        double left = 0;
        double right = 0;
        if (note.semitone != 100) {
            // The attack ramps up over 5 ms (t * 200 reaches 1 at t = 0.005), then decays as
            // exp(-3t).
            double envelope = std::exp(-3.0 * t) * std::min(1.0, t * 200.0);
            double f = Frequency(note.semitone);
            double lead = std::sin(2 * kPi * f * t) + 0.3 * std::sin(4 * kPi * f * t);
            // The divisor of 3 puts the bass a fifth and an octave under the lead. For semitone 3
            // that is about 523 Hz over 174 Hz.
            double bass = std::sin(2 * kPi * f / 1.5 / 2 * t);
            left = envelope * (0.55 * lead + 0.25 * bass);
            right = envelope * (0.45 * lead + 0.35 * bass);
        }
        // Fade the last half second so the track ends cleanly.
        double fade = std::min(1.0, static_cast<double>(samples - i) / (kSampleRate / 2.0));
        // The largest possible left value is 0.55 * 1.3 + 0.25 = 0.965, so scaling by 9000 stays
        // well inside int16.
        pcm.push_back(static_cast<int16_t>(std::lround(left * fade * 9000)));
        pcm.push_back(static_cast<int16_t>(std::lround(right * fade * 9000)));
    }
}

std::string Msf(long frames)
{
    char text[64];
    // There are 4500 frames per minute. For example, 695 frames print as 00:09:20.
    std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", frames / 4500, (frames / 75) % 60, frames % 75);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demodisc <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    // The error is ignored here. A folder that cannot be made shows up as a failed write, which is
    // checked at the end.
    std::filesystem::create_directories(folder, ec);

    const char* albumPerformer = "ルボックス楽団";
    const std::vector<Track> tracks = {
        { "朝の表通り", albumPerformer, 9 * 75 + 20, 4.0,
            { { 3, 1 }, { 7, 1 }, { 10, 1 }, { 15, 1 }, { 12, 1 }, { 10, 1 }, { 7, 1 }, { 100, 1 } }, 0 },
        { "ソの字のワルツ", "ゲスト歌手", 7 * 75 + 40, 3.0,
            { { 0, 1 }, { 4, 1 }, { 7, 1 }, { 5, 1 }, { 9, 1 }, { 12, 1 }, { 7, 1 }, { 100, 1 } }, 0 },
        { "夜明けの能登", albumPerformer, 11 * 75 + 5, 2.5,
            { { -2, 1 }, { 2, 1 }, { 5, 1 }, { 9, 1 }, { 7, 1 }, { 2, 1 }, { 100, 1 } }, 75 },
    };

    std::vector<int16_t> pcm;
    std::string cue;
    cue += "REM COMMENT \"Ruvobox demo disc\"\r\n";
    cue += "PERFORMER \"" + std::string(albumPerformer) + "\"\r\n";
    cue += "TITLE \"ルボックス・デモ盤\"\r\n";
    cue += "MESSAGE \"合成音のデモです\"\r\n";
    cue += "FILE \"demo.bin\" BINARY\r\n";
    // Counts CD frames written so far. Track 3 gets INDEX 00 at 1260 (00:16:60) and INDEX 01 at
    // 1335 (00:17:60).
    long position = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        const Track& track = tracks[i];
        char header[64];
        std::snprintf(header, sizeof header, "  TRACK %02zu AUDIO\r\n", i + 1);
        cue += header;
        cue += "    TITLE \"" + std::string(track.title) + "\"\r\n";
        cue += "    PERFORMER \"" + std::string(track.performer) + "\"\r\n";
        if (track.gapFrames > 0) {
            cue += "    INDEX 00 " + Msf(position) + "\r\n";
            // Appends the pregap as zero samples. Seventy-five frames is 88200 values, one second
            // of stereo silence.
            pcm.resize(pcm.size() + static_cast<size_t>(track.gapFrames) * kSamplesPerFrame * 2, 0);
            position += track.gapFrames;
        }
        cue += "    INDEX 01 " + Msf(position) + "\r\n";
        AppendTrack(pcm, track);
        position += track.frames;
    }

    std::ofstream bin(folder / "demo.bin", std::ios::binary | std::ios::trunc);
    for (int16_t sample : pcm) {
        // Little-endian whatever the host.
        char bytes[2] = { static_cast<char>(sample & 0xFF), static_cast<char>((sample >> 8) & 0xFF) };
        bin.write(bytes, 2);
    }
    // Binary mode keeps the CRLF line endings exactly as built on any host.
    std::ofstream sheet(folder / "demo.cue", std::ios::binary | std::ios::trunc);
    // The whole sheet is converted in one call after assembly, so every Japanese field is encoded
    // the same way.
    std::string ansi = platform::Utf8ToCp932(cue);
    sheet.write(ansi.data(), static_cast<std::streamsize>(ansi.size()));
    if (!bin || !sheet) {
        std::fprintf(stderr, "demodisc: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
