/*
 * Builds byte images of tagged and audio files for tests and runs outside tools against them.
 * Frame and TextFrame make ID3v2 frames that Id3v2Tag wraps in a header with a syncsafe size
 * (Id3v2TagRawSize writes any size as given), Id3v1Block makes the fixed 128-byte block, and
 * RiffChunk and WaveFile make RIFF/WAVE images. RunTool spawns a program, optionally capturing its
 * stdout through a temporary file, and returns its exit code or -1. ToneMp3, TagLikeAPeer and
 * MutagenView build on RunTool and TTempFolder, which removes its folder on destruction.
 */
#include "tagfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp, so spawned tools get the test's environment, including the PATH searched
// for program names.
extern char** environ;

namespace tagtest {

namespace {

    // Most significant byte first; each char keeps only the low 8 bits, so 300 (0x12C) gives 00 00
    // 01 2C.
    void AppendBigEndian32(std::string& out, uint32_t v)
    {
        out += char(v >> 24);
        out += char(v >> 16);
        out += char(v >> 8);
        out += char(v);
    }

    // Writes the low `bytes` bytes, least significant first, so 8000 with 2 bytes gives 0x40 0x1F.
    void AppendLittle(std::string& out, uint32_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out += char(v >> (8 * i));
    }

} // namespace

std::string Frame(std::string_view id, std::string_view data, int64_t sizeField)
{
    std::string out(id);
    // A negative sizeField uses the real data length; any other value is written as is, so tests
    // can make sizes that disagree with the data, always as a plain 32-bit number, never syncsafe.
    AppendBigEndian32(out, static_cast<uint32_t>(sizeField < 0 ? data.size() : sizeField));
    // Two zero flag bytes follow the size.
    out += std::string(2, '\0');
    out += data;
    return out;
}

std::string TextFrame(std::string_view id, std::string_view text)
{
    // The leading zero byte is the ID3v2 text-encoding byte for ISO-8859-1; the text bytes are
    // copied without conversion.
    return Frame(id, std::string(1, '\0') + std::string(text));
}

std::string Id3v2TagRawSize(int majorVersion, uint32_t sizeBytes, std::string_view frames)
{
    // "ID3", major version, zero revision and zero flags, then the size exactly as passed.
    std::string out = "ID3";
    out += char(majorVersion);
    out += '\0';
    out += '\0';
    AppendBigEndian32(out, sizeBytes);
    out += frames;
    return out;
}

std::string Id3v2Tag(int majorVersion, std::string_view frames, size_t padding)
{
    // The ID3v2 header size counts frames plus padding in four 7-bit groups, so 300 becomes 00 00
    // 02 2C (2*128+44).
    uint32_t size = static_cast<uint32_t>(frames.size() + padding);
    uint32_t syncsafe = ((size >> 21 & 0x7F) << 24) | ((size >> 14 & 0x7F) << 16)
        | ((size >> 7 & 0x7F) << 8) | (size & 0x7F);
    return Id3v2TagRawSize(majorVersion, syncsafe, frames) + std::string(padding, '\0');
}

std::string Id3v1Block(std::string_view title, std::string_view artist, std::string_view album,
    std::string_view year, std::string_view comment)
{
    std::string block(128, '\0');
    block.replace(0, 3, "TAG");
    auto put = [&](size_t at, std::string_view text, size_t width) {
        // Writes at most `width` bytes, so a 40-byte title keeps its first 30 and shorter text
        // leaves the rest of the field zero.
        block.replace(at, std::min(width, text.size()), text.substr(0, width));
    };
    put(3, title, 30);
    put(33, artist, 30);
    put(63, album, 30);
    put(93, year, 4);
    put(97, comment, 29);
    block[127] = char(12);
    return block;
}

std::string RiffChunk(std::string_view id, std::string_view data)
{
    std::string out(id);
    AppendLittle(out, static_cast<uint32_t>(data.size()), 4);
    out += data;
    // An odd-length chunk gets one zero pad byte that its size field does not count, so 3 data
    // bytes make a 12-byte chunk.
    if (data.size() & 1)
        out += '\0';
    return out;
}

std::string WaveFile(size_t sampleBytes, std::string_view extraChunks)
{
    std::string fmt;
    AppendLittle(fmt, 1, 2); // PCM
    AppendLittle(fmt, 1, 2); // mono
    // 8000 samples a second of 16-bit mono gives 16000 bytes a second and 2-byte blocks.
    AppendLittle(fmt, 8000, 4);
    AppendLittle(fmt, 16000, 4);
    AppendLittle(fmt, 2, 2);
    AppendLittle(fmt, 16, 2);
    std::string samples(sampleBytes, '\0');
    // A repeating pattern rather than silence; sample 7 is (7*37)&0xFF = 3.
    for (size_t i = 0; i < sampleBytes; ++i)
        samples[i] = static_cast<char>((i * 37) & 0xFF);
    std::string body = "WAVE" + RiffChunk("fmt ", fmt) + RiffChunk("data", samples);
    body += extraChunks;
    std::string out = "RIFF";
    // The RIFF size counts everything after the size field: "WAVE", both chunks and any extra
    // chunks.
    AppendLittle(out, static_cast<uint32_t>(body.size()), 4);
    return out + body;
}

std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file gives an empty string.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checked after the write, so a failed open or short write both throw.
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

TTempFolder::TTempFolder()
{
    std::string pattern
        = (std::filesystem::temp_directory_path() / "songinfo-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it is given the string's own writable buffer.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = pattern;
}

TTempFolder::~TTempFolder()
{
    std::error_code ec;
    // Owner permissions are added first, so a folder a test made read-only can still be emptied;
    // the error_code overloads keep the destructor from throwing.
    std::filesystem::permissions(
        m_path, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(m_path, ec);
}

int RunTool(const std::vector<std::string>& args, std::string* out)
{
    std::string outPath;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out) {
        // Standard output goes to a temporary file that is read after the child has exited;
        // without `out` it is discarded, and stderr is always discarded.
        char pattern[] = "/tmp/songinfo-out-XXXXXX";
        int fd = ::mkstemp(pattern);
        if (fd < 0)
            return -1;
        ::close(fd);
        outPath = pattern;
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_TRUNC, 0600);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for argv[0], which lets bare names such as "sox" and "lame" work;
    // a nonzero rc means no child was started.
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (rc == 0) {
        // waitpid is retried when a signal interrupts it.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    }
    if (out) {
        *out = ReadBytes(outPath);
        ::unlink(outPath.c_str());
    }
    // Spawn failure or a child killed by a signal gives -1; otherwise the tool's own exit code.
    if (rc != 0 || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

std::string ToneMp3(std::string* wave)
{
    TTempFolder folder;
    const std::filesystem::path wav = folder / "tone.wav";
    const std::filesystem::path mp3 = folder / "tone.mp3";
    // 0.3 s of a 440 Hz sine, 44100 Hz mono 16-bit, encoded by lame at 64 kbps; if either tool
    // fails the result is an empty string and `wave` is left untouched.
    if (RunTool({ "sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav.string(), "synth", "0.3",
            "sine", "440" })
            != 0
        || RunTool({ "lame", "--silent", "-b", "64", wav.string(), mp3.string() }) != 0)
        return {};
    if (wave)
        *wave = ReadBytes(wav);
    return ReadBytes(mp3);
}

} // namespace tagtest

namespace tagtest {

std::string PeerTitle()
{
    std::string title;
    // The phrase is repeated until it reaches 300 bytes and then cut to exactly 300, mid-phrase,
    // before the closing words are added.
    while (title.size() < 300)
        title += "Long title of a song ";
    title.resize(300);
    return title + "夜空の"; // 303 characters, not all in Latin-1
}

bool TagLikeAPeer(
    const std::filesystem::path& path, TTagger tagger, int version, bool japaneseComment)
{
    // The cover and lyrics files live in this folder only until the tagging tool has run.
    TTempFolder folder;
    const std::filesystem::path cover = folder / "cover.jpg";
    // The picture is four fixed leading bytes followed by the values 0 to 199.
    std::string picture = "\xFF\xD8\xFF\xE0";
    for (int i = 0; i < 200; ++i)
        picture += static_cast<char>(i);
    WriteBytes(cover, picture);
    const std::filesystem::path lyrics = folder / "lyrics.txt";
    WriteBytes(lyrics, "歌詞の一行目\n二行目");
    // Only the plain comment's language follows `japaneseComment`; the second comment stays "eng"
    // and the lyrics "jpn".
    const std::string plainLanguage = japaneseComment ? "jpn" : "eng";
    if (tagger == TTagger::Mutagen) {
        // Uses text encoding 3 (UTF-8) for version 4 and 1 (UTF-16) otherwise, adds two comments
        // that differ by description, a front-cover picture and lyrics, then saves with the
        // requested version.
        const char* script = R"(
import sys
from mutagen.id3 import ID3, APIC, USLT, COMM, TIT2, TPE1, TALB, TRCK, TDRC, TCON
path, version, cover, title, lang = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
enc = 3 if version == 4 else 1
t = ID3()
t.add(TIT2(encoding=enc, text=title))
t.add(TPE1(encoding=enc, text='演奏者'))
t.add(TALB(encoding=enc, text='Album'))
t.add(TRCK(encoding=enc, text='3/12'))
t.add(TDRC(encoding=enc, text='2001'))
t.add(TCON(encoding=enc, text='Pop'))
t.add(COMM(encoding=enc, lang=lang, desc='', text='A plain comment'))
t.add(COMM(encoding=enc, lang='eng', desc='note', text='二つ目のコメント'))
t.add(APIC(encoding=enc, mime='image/jpeg', type=3, desc='表紙', data=open(cover, 'rb').read()))
t.add(USLT(encoding=enc, lang='jpn', desc='', text='歌詞の一行目\n二行目'))
t.save(path, v2_version=version)
)";
        return RunTool({ "/usr/bin/python3", "-c", script, path.string(), std::to_string(version),
                   cover.string(), PeerTitle(), plainLanguage })
            == 0;
    }
    // The same content through eyeD3, with the track given as 3 of 12 and the version and encoding
    // chosen from `version`; success is an exit code of 0.
    return RunTool({ "eyeD3", version == 3 ? "--to-v2.3" : "--to-v2.4", "--encoding",
               version == 3 ? "utf16" : "utf8", "-t", PeerTitle(), "-a", "演奏者", "-A", "Album",
               "-n", "3", "-N", "12", "-Y", "2001", "-G", "Pop", "--add-comment",
               "A plain comment::" + plainLanguage, "--add-comment", "二つ目のコメント:note:eng",
               "--add-image", cover.string() + ":FRONT_COVER:表紙", "--add-lyrics",
               lyrics.string() + "::jpn", path.string() })
        == 0;
}

std::vector<std::string> MutagenView(const std::filesystem::path& path)
{
    // Prints one line per frame, its hash key and every spec field except the encoding, sorted so
    // that frame order and text encoding do not change the listing.
    const char* script = R"(
import sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
lines = []
for f in t.values():
    fields = [(s.name, repr(getattr(f, s.name, None)))
              for s in list(f._framespec) + list(f._optionalspec) if s.name != 'encoding']
    lines.append(f.HashKey + ' ' + repr(fields))
print('\n'.join(sorted(lines)))
)";
    std::string out;
    // A failed run gives an empty list.
    if (RunTool({ "/usr/bin/python3", "-c", script, path.string() }, &out) != 0)
        return {};
    std::vector<std::string> lines;
    // Splits on newlines, skipping empty lines and keeping a last line that has no newline.
    for (size_t pos = 0; pos < out.size();) {
        size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        if (end > pos)
            lines.push_back(out.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

} // namespace tagtest
