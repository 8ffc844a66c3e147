#include "ruvobox/images/embeddedart.h"

#include <memory>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tbytevectorstream.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "platform/fs/fs.h"

namespace ruvobox {

namespace {

    constexpr int kFrontCover = 3; // the picture type of ID3v2 APIC and FLAC PICTURE alike
    // An APIC frame whose MIME type is this holds a link to the picture, not the picture.
    constexpr char kPictureLink[] = "-->";

    // The picture chosen so far while a file's pictures are walked in order.
    class TChoice
    {
    public:
        // Offers one picture; the first front cover wins, else the first picture at all.
        void Offer(const TagLib::ByteVector& data, const std::string& declaredType, int type)
        {
            if (m_isFront || data.isEmpty() || declaredType == kPictureLink)
                return;
            const bool front = type == kFrontCover;
            if (m_picture && !front)
                return;
            TEmbeddedPicture picture;
            picture.bytes.assign(data.data(), data.size());
            // The bytes say what they are; the declared type is often missing or wrong
            // ("image/jpg", "jpeg", or nothing at all).
            picture.mimeType = SniffPictureType(picture.bytes);
            if (picture.mimeType.empty())
                picture.mimeType = declaredType;
            m_picture = std::move(picture);
            m_isFront = front;
        }
        bool HasFront() const { return m_isFront; }
        std::optional<TEmbeddedPicture> Take() { return std::move(m_picture); }

    private:
        std::optional<TEmbeddedPicture> m_picture;
        bool m_isFront = false;
    };

    std::string ToStd(const TagLib::String& text) { return text.to8Bit(true); }

    void OfferId3v2(TChoice& choice, TagLib::ID3v2::Tag* tag)
    {
        if (tag == nullptr)
            return;
        for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
            const auto* apic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
            if (apic != nullptr)
                choice.Offer(apic->picture(), ToStd(apic->mimeType()), apic->type());
        }
    }

    void OfferFlacPictures(TChoice& choice, const TagLib::List<TagLib::FLAC::Picture*>& pictures)
    {
        for (const TagLib::FLAC::Picture* picture : pictures) {
            if (picture != nullptr)
                choice.Offer(picture->data(), ToStd(picture->mimeType()), picture->type());
        }
    }

    void OfferXiph(TChoice& choice, TagLib::Ogg::XiphComment* comment)
    {
        if (comment != nullptr)
            OfferFlacPictures(choice, comment->pictureList());
    }

    std::string CoverArtType(TagLib::MP4::CoverArt::Format format)
    {
        switch (format) {
        case TagLib::MP4::CoverArt::JPEG:
            return "image/jpeg";
        case TagLib::MP4::CoverArt::PNG:
            return "image/png";
        case TagLib::MP4::CoverArt::BMP:
            return "image/bmp";
        case TagLib::MP4::CoverArt::GIF:
            return "image/gif";
        default:
            return {};
        }
    }

    // The pictures of an Ogg file, which keeps them in its Vorbis comment; false when the
    // file cannot be read.
    template <typename OggFile> bool OfferOggFile(TChoice& choice, TagLib::IOStream& stream)
    {
        OggFile file(&stream, false);
        if (!file.isValid())
            return false;
        OfferXiph(choice, file.tag());
        return true;
    }

    // The formats are tried from the most particular signature to the least: an MPEG stream
    // is recognised by any frame sync near the start, which other files can contain too.
    std::optional<TEmbeddedPicture> ReadFromStream(TagLib::IOStream& stream)
    {
        TChoice choice;
        if (TagLib::FLAC::File::isSupported(&stream)) {
            TagLib::FLAC::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!file.isValid())
                return std::nullopt;
            OfferFlacPictures(choice, file.pictureList());
            if (!choice.HasFront())
                OfferXiph(choice, file.xiphComment());
            if (!choice.HasFront())
                OfferId3v2(choice, file.ID3v2Tag());
        } else if (TagLib::Ogg::Vorbis::File::isSupported(&stream)) {
            if (!OfferOggFile<TagLib::Ogg::Vorbis::File>(choice, stream))
                return std::nullopt;
        } else if (TagLib::Ogg::Opus::File::isSupported(&stream)) {
            if (!OfferOggFile<TagLib::Ogg::Opus::File>(choice, stream))
                return std::nullopt;
        } else if (TagLib::Ogg::FLAC::File::isSupported(&stream)) {
            if (!OfferOggFile<TagLib::Ogg::FLAC::File>(choice, stream))
                return std::nullopt;
        } else if (TagLib::MP4::File::isSupported(&stream)) {
            TagLib::MP4::File file(&stream, false);
            if (!file.isValid() || file.tag() == nullptr || !file.tag()->contains("covr"))
                return std::nullopt;
            // "covr" has no picture types: the first picture stands for the cover.
            for (const TagLib::MP4::CoverArt& art : file.tag()->item("covr").toCoverArtList()) {
                choice.Offer(art.data(), CoverArtType(art.format()), kFrontCover);
                break;
            }
        } else if (TagLib::RIFF::WAV::File::isSupported(&stream)) {
            TagLib::RIFF::WAV::File file(&stream, false);
            if (!file.isValid())
                return std::nullopt;
            OfferId3v2(choice, file.ID3v2Tag());
        } else if (TagLib::MPEG::File::isSupported(&stream)) {
            TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
            if (!file.isValid())
                return std::nullopt;
            OfferId3v2(choice, file.ID3v2Tag());
        }
        return choice.Take();
    }

    bool StartsWith(std::string_view bytes, std::string_view prefix)
    {
        return bytes.substr(0, prefix.size()) == prefix;
    }

} // namespace

std::optional<TEmbeddedPicture> ReadEmbeddedPicture(const std::string& path)
{
    if (path.empty() || platform::IsDrivePath(path))
        return std::nullopt;
    const std::string host = platform::ToHostPath(path);
    auto stream = std::make_unique<TagLib::FileStream>(host.c_str(), true);
    if (!stream->isOpen())
        return std::nullopt;
    return ReadFromStream(*stream);
}

std::optional<TEmbeddedPicture> ReadEmbeddedPictureBytes(std::string_view bytes)
{
    TagLib::ByteVector data(bytes.data(), static_cast<unsigned int>(bytes.size()));
    TagLib::ByteVectorStream stream(data);
    return ReadFromStream(stream);
}

std::string SniffPictureType(std::string_view bytes)
{
    if (StartsWith(bytes, "\xFF\xD8\xFF"))
        return "image/jpeg";
    if (StartsWith(bytes, "\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (StartsWith(bytes, "GIF87a") || StartsWith(bytes, "GIF89a"))
        return "image/gif";
    if (StartsWith(bytes, "BM") && bytes.size() >= 14)
        return "image/bmp";
    if (StartsWith(bytes, "RIFF") && bytes.size() >= 12 && bytes.substr(8, 4) == "WEBP")
        return "image/webp";
    return {};
}

std::string PictureExtension(std::string_view mimeType)
{
    if (mimeType == "image/jpeg" || mimeType == "image/jpg")
        return ".jpg";
    if (mimeType == "image/png")
        return ".png";
    if (mimeType == "image/gif")
        return ".gif";
    if (mimeType == "image/bmp")
        return ".bmp";
    if (mimeType == "image/webp")
        return ".webp";
    return ".img";
}

} // namespace ruvobox
