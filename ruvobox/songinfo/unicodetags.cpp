/*
 * Detects from its first bytes whether a file is MP4, FLAC, Ogg Vorbis, Opus or another Ogg
 * stream, then reads or edits the file's tag through TagLib. Reading goes through TTagFileStream,
 * a read-only TagLib stream over a TTagFile, and converts each field to ANSI using a key table per
 * tag family indexed by TUnicodeField. Editing opens the host path itself so that TagLib can save
 * in place, and it converts ANSI back to UTF-8. Callers get the kind from UnicodeTagFormatOf and
 * pass it to both calls, which do nothing for OtherOgg and None.
 */
#include "ruvobox/songinfo/unicodetags.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/opusfile.h>
#include <taglib/tiostream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include "platform/text/text.h"
#include "ruvobox/songinfo/myid3v2.h"

namespace ruvobox {

namespace {

    // The keys of the fields, in the order of TUnicodeField.
    constexpr const char* kVorbisKeys[kUnicodeFieldCount] = { "TITLE", "ARTIST", "ALBUM",
        "TRACKNUMBER", "DATE", "GENRE", "COMMENT", "LYRICIST", "COMPOSER" };
    // Same order as kVorbisKeys; the track item is a number pair, not text, and ReadMp4Tag and
    // EditMp4Tag handle it apart.
    constexpr const char* kMp4Keys[kUnicodeFieldCount] = { "\251nam", "\251ART", "\251alb", "trkn",
        "\251day", "\251gen", "\251cmt", "----:com.apple.iTunes:LYRICIST", "\251wrt" };
    // Some programs keep the comment of a Vorbis tag under this key instead.
    constexpr const char* kVorbisDescription = "DESCRIPTION";

    // TagLib's view of a TTagFile: read-only, so that a tag is read from a file on a CD drive or
    // in memory the same way as from a host file.
    class TTagFileStream : public TagLib::IOStream
    {
    public:
        // Holds only a reference, so the TTagFile must outlive the stream and any TagLib file
        // built on it.
        explicit TTagFileStream(const TTagFile& file)
            : m_file(file)
        {
        }

        TagLib::FileName name() const override { return ""; }
        // Reads at most what is left after the position: for a 1000-byte file at position 950, a
        // request of 100 reads 50 bytes. At or past the end, or when ReadAt fails, it returns an
        // empty vector and the position stays.
        TagLib::ByteVector readBlock(unsigned long length) override
        {
            const long remaining = std::max<long>(0, static_cast<long>(m_file.Length()) - m_pos);
            const auto want = static_cast<unsigned int>(
                std::min<unsigned long>(length, static_cast<unsigned long>(remaining)));
            TagLib::ByteVector block(want, '\0');
            const int64_t got = want == 0 ? 0 : m_file.ReadAt(m_pos, block.data(), want);
            if (got <= 0)
                return TagLib::ByteVector();
            block.resize(static_cast<unsigned int>(got));
            m_pos += static_cast<long>(got);
            return block;
        }
        // The write calls do nothing, and readOnly answers true, so a TagLib file over this stream
        // reports itself read-only.
        void writeBlock(const TagLib::ByteVector&) override { }
        void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override { }
        void removeBlock(unsigned long, unsigned long) override { }
        bool readOnly() const override { return true; }
        bool isOpen() const override { return m_file.IsOpen(); }
        // A seek before the start lands on 0; a seek past the end is kept, and the next read then
        // returns nothing.
        void seek(long offset, Position p) override
        {
            const long base = p == Beginning ? 0 : p == Current ? m_pos : length();
            m_pos = std::max<long>(0, base + offset);
        }
        long tell() const override { return m_pos; }
        long length() override { return static_cast<long>(m_file.Length()); }
        void truncate(long) override { }

    private:
        const TTagFile& m_file;
        long m_pos = 0;
    };

    std::string ToAnsi(const TagLib::String& text) { return platform::Utf8ToAnsi(text.to8Bit(true)); }

    TagLib::String FromAnsi(std::string_view ansi)
    {
        return TagLib::String(platform::AnsiToUtf8(ansi), TagLib::String::UTF8);
    }

    std::string JoinValues(const TagLib::StringList& values)
    {
        return ToAnsi(values.toString("; "));
    }

    // The key a Vorbis comment keeps its comment under.
    const char* VorbisCommentKey(const TagLib::Ogg::XiphComment& tag)
    {
        // The comment goes under DESCRIPTION only when the tag has DESCRIPTION and no COMMENT, so
        // reading and editing use the same key and an edit adds no second comment field.
        return !tag.contains("COMMENT") && tag.contains(kVorbisDescription) ? kVorbisDescription
                                                                           : "COMMENT";
    }

    TUnicodeTexts ReadVorbisComment(const TagLib::Ogg::XiphComment* tag)
    {
        TUnicodeTexts texts;
        if (!tag)
            return texts;
        const auto& fields = tag->fieldListMap();
        for (size_t i = 0; i < kUnicodeFieldCount; ++i) {
            // Fields missing from the tag stay empty; a field with several values becomes one
            // text, so two artists become "A; B".
            const char* key = i == kUnicodeComment ? VorbisCommentKey(*tag) : kVorbisKeys[i];
            if (auto it = fields.find(key); it != fields.end())
                texts[i] = JoinValues(it->second);
        }
        return texts;
    }

    TUnicodeTexts ReadMp4Tag(const TagLib::MP4::Tag* tag)
    {
        TUnicodeTexts texts;
        if (!tag)
            return texts;
        for (size_t i = 0; i < kUnicodeFieldCount; ++i) {
            if (!tag->contains(kMp4Keys[i]))
                continue;
            const TagLib::MP4::Item item = tag->item(kMp4Keys[i]);
            // The track pair becomes "3/12", or "3" when the total is 0; a track of 0 or less
            // leaves the field empty.
            if (i == kUnicodeTrack) {
                const TagLib::MP4::Item::IntPair pair = item.toIntPair();
                if (pair.first > 0)
                    texts[i] = std::to_string(pair.first)
                        + (pair.second > 0 ? "/" + std::to_string(pair.second) : "");
            } else {
                texts[i] = JoinValues(item.toStringList());
            }
        }
        return texts;
    }

    void EditVorbisComment(TagLib::Ogg::XiphComment& tag, const TUnicodeEdits& edits)
    {
        for (size_t i = 0; i < kUnicodeFieldCount; ++i) {
            // A nullopt edit leaves the field untouched, an empty text removes every value of its
            // key, and any other text replaces all values with one.
            if (!edits[i])
                continue;
            const char* key = i == kUnicodeComment ? VorbisCommentKey(tag) : kVorbisKeys[i];
            if (edits[i]->empty())
                tag.removeFields(key);
            else
                tag.addField(key, FromAnsi(*edits[i]), true);
        }
    }

    void EditMp4Tag(TagLib::MP4::Tag& tag, const TUnicodeEdits& edits)
    {
        for (size_t i = 0; i < kUnicodeFieldCount; ++i) {
            if (!edits[i])
                continue;
            const std::string& value = *edits[i];
            // The track is parsed once; a track that does not parse to a positive number removes
            // the item, as an empty text does.
            const int track = i == kUnicodeTrack ? ParseTrackNumber(value) : 0;
            if (value.empty() || (i == kUnicodeTrack && track <= 0)) {
                tag.removeItem(kMp4Keys[i]);
            } else if (i == kUnicodeTrack) {
                const size_t slash = value.find('/');
                // The total is parsed from the part after the slash and stored as 0 when it is
                // below 0; with no slash the total is 0.
                const int total
                    = slash == std::string::npos ? 0 : ParseTrackNumber(value.substr(slash + 1));
                tag.setItem(kMp4Keys[i], TagLib::MP4::Item(track, std::max(total, 0)));
            } else {
                tag.setItem(kMp4Keys[i], TagLib::MP4::Item(TagLib::StringList(FromAnsi(value))));
            }
        }
    }

    // Decodes an ID3v2 syncsafe size, which uses 7 bits per byte: bytes 00 00 02 01 give 2 * 128 +
    // 1 = 257.
    uint32_t Syncsafe(const uint8_t* p)
    {
        return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14)
            | (uint32_t(p[2] & 0x7F) << 7) | uint32_t(p[3] & 0x7F);
    }

} // namespace

TUnicodeTagFormat UnicodeTagFormatOf(const TTagFile& file)
{
    // The buffer starts zeroed, so a file shorter than 32 bytes compares against zeros, and each
    // check also requires enough bytes read. MP4 is tested first, by ftyp at offset 4.
    uint8_t head[32] {};
    const int64_t got = file.ReadAt(0, head, sizeof head);
    if (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0)
        return TUnicodeTagFormat::Mp4;
    if (got >= 4 && std::memcmp(head, "fLaC", 4) == 0)
        return TUnicodeTagFormat::Flac;
    if (got >= 10 && std::memcmp(head, "ID3", 3) == 0) {
        // Some programs put an ID3v2 tag in front of a FLAC stream.
        int64_t end = 10 + int64_t(Syncsafe(head + 6)) + ((head[5] & 0x10) ? 10 : 0);
        char magic[4] {};
        if (file.ReadAt(end, magic, 4) == 4 && std::memcmp(magic, "fLaC", 4) == 0)
            return TUnicodeTagFormat::Flac;
        return TUnicodeTagFormat::None;
    }
    if (got >= 27 && std::memcmp(head, "OggS", 4) == 0) {
        // The first page holds the codec's head packet alone, behind the segment table.
        const int64_t packet = 27 + int64_t(head[26]);
        char id[8] {};
        if (file.ReadAt(packet, id, sizeof id) == sizeof id) {
            if (std::memcmp(id, "\x01vorbis", 7) == 0)
                return TUnicodeTagFormat::OggVorbis;
            if (std::memcmp(id, "OpusHead", 8) == 0)
                return TUnicodeTagFormat::OggOpus;
        }
        // An Ogg stream whose first packet cannot be read, or matches neither codec, counts as
        // OtherOgg.
        return TUnicodeTagFormat::OtherOgg;
    }
    return TUnicodeTagFormat::None;
}

std::optional<TUnicodeTexts> ReadUnicodeTags(const TTagFile& file, TUnicodeTagFormat format)
{
    if (!file.IsOpen())
        return std::nullopt;
    TTagFileStream stream(file);
    switch (format) {
    case TUnicodeTagFormat::Flac: {
        // The file is built over the read-only stream without audio properties. When the comment
        // is absent, the null tag makes ReadVorbisComment return all fields empty.
        TagLib::FLAC::File flac(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        if (!flac.isValid())
            return std::nullopt;
        return ReadVorbisComment(flac.xiphComment(false));
    }
    case TUnicodeTagFormat::OggVorbis: {
        TagLib::Ogg::Vorbis::File vorbis(&stream, false);
        if (!vorbis.isValid())
            return std::nullopt;
        return ReadVorbisComment(vorbis.tag());
    }
    case TUnicodeTagFormat::OggOpus: {
        TagLib::Ogg::Opus::File opus(&stream, false);
        if (!opus.isValid())
            return std::nullopt;
        return ReadVorbisComment(opus.tag());
    }
    case TUnicodeTagFormat::Mp4: {
        TagLib::MP4::File mp4(&stream, false);
        if (!mp4.isValid())
            return std::nullopt;
        return ReadMp4Tag(mp4.tag());
    }
    case TUnicodeTagFormat::OtherOgg:
    case TUnicodeTagFormat::None:
        break;
    }
    return std::nullopt;
}

bool EditUnicodeTags(
    const std::string& hostPath, TUnicodeTagFormat format, const TUnicodeEdits& edits)
{
    // Writing opens the host path directly rather than going through TTagFileStream, because the
    // edit must be saved into the file.
    const char* path = hostPath.c_str();
    switch (format) {
    case TUnicodeTagFormat::Flac: {
        TagLib::FLAC::File flac(path, TagLib::ID3v2::FrameFactory::instance(), false);
        // xiphComment(true) creates a Vorbis comment when the FLAC file has none, so FLAC needs no
        // null check, unlike the other kinds.
        if (!flac.isValid() || flac.readOnly())
            return false;
        EditVorbisComment(*flac.xiphComment(true), edits);
        return flac.save();
    }
    case TUnicodeTagFormat::OggVorbis: {
        TagLib::Ogg::Vorbis::File vorbis(path, false);
        if (!vorbis.isValid() || vorbis.readOnly() || !vorbis.tag())
            return false;
        EditVorbisComment(*vorbis.tag(), edits);
        return vorbis.save();
    }
    case TUnicodeTagFormat::OggOpus: {
        TagLib::Ogg::Opus::File opus(path, false);
        if (!opus.isValid() || opus.readOnly() || !opus.tag())
            return false;
        EditVorbisComment(*opus.tag(), edits);
        return opus.save();
    }
    case TUnicodeTagFormat::Mp4: {
        TagLib::MP4::File mp4(path, false);
        if (!mp4.isValid() || mp4.readOnly() || !mp4.tag())
            return false;
        EditMp4Tag(*mp4.tag(), edits);
        return mp4.save();
    }
    case TUnicodeTagFormat::OtherOgg:
    case TUnicodeTagFormat::None:
        break;
    }
    return false;
}

} // namespace ruvobox
