// Decoding of MP4 audio files (.m4a with AAC or ALAC) through FFmpeg. The demuxer applies the
// file's edit list: the encoder's priming samples carry a skip request that the decoder obeys,
// and the edit list's duration is the song's length, so the padding at the end is cut here.
// More than two channels are mixed down to stereo by libswresample; the rate stays the file's.

#include "platform/audio/decoder.h"
#include "platform/audio/mp4timing.h"

#include <algorithm>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

namespace platform::audio {
namespace {

    void CloseInput(AVFormatContext* f) { avformat_close_input(&f); }
    void FreeCodec(AVCodecContext* c) { avcodec_free_context(&c); }
    void FreeFrame(AVFrame* f) { av_frame_free(&f); }
    void FreePacket(AVPacket* p) { av_packet_free(&p); }
    void FreeResampler(SwrContext* s) { swr_free(&s); }

    using FormatPtr = std::unique_ptr<AVFormatContext, decltype(&CloseInput)>;
    using CodecPtr = std::unique_ptr<AVCodecContext, decltype(&FreeCodec)>;
    using FramePtr = std::unique_ptr<AVFrame, decltype(&FreeFrame)>;
    using PacketPtr = std::unique_ptr<AVPacket, decltype(&FreePacket)>;
    using ResamplerPtr = std::unique_ptr<SwrContext, decltype(&FreeResampler)>;

    // A decoder for the stream, ready to take packets; null when it cannot be opened.
    CodecPtr OpenCodec(const AVStream* st)
    {
        const AVCodec* decoder = avcodec_find_decoder(st->codecpar->codec_id);
        CodecPtr codec(decoder ? avcodec_alloc_context3(decoder) : nullptr, &FreeCodec);
        if (!codec || avcodec_parameters_to_context(codec.get(), st->codecpar) < 0)
            return CodecPtr(nullptr, &FreeCodec);
        // The decoder moves the time stamps of the frames it trims only when it knows their
        // base.
        codec->pkt_timebase = st->time_base;
        if (avcodec_open2(codec.get(), decoder, nullptr) < 0)
            return CodecPtr(nullptr, &FreeCodec);
        return codec;
    }

    // Frames decoded before a seek target and thrown away, so that a codec with overlapping
    // blocks (AAC) has its previous block again when the target's samples come out.
    constexpr int64_t kSeekPrerollFrames = 4096;
    constexpr int kMaxChannels = 8;

    class FfmpegDecoder final : public Decoder
    {
    public:
        FfmpegDecoder(FormatPtr format, CodecPtr codec, int stream, int64_t length)
            : m_formatContext(std::move(format))
            , m_codec(std::move(codec))
            , m_stream(stream)
            , m_format { m_codec->sample_rate, m_codec->ch_layout.nb_channels > 1 ? 2 : 1 }
            , m_length(length)
        {
        }

        ~FfmpegDecoder() override { av_channel_layout_uninit(&m_inLayout); }

        Format SampleFormat() const override { return m_format; }
        int64_t LengthFrames() const override { return m_length; }
        bool Failed() const override { return m_failed; }

        bool Seek(int64_t frame) override
        {
            if (m_failed)
                return false;
            frame = std::clamp<int64_t>(frame, 0, m_length);
            const AVStream* st = m_formatContext->streams[m_stream];
            // Near the start the stamp goes below zero, so that the priming packets before the
            // edit list's start are decoded again as they were from the start.
            const int64_t ts = av_rescale_q(
                frame - kSeekPrerollFrames, AVRational { 1, m_format.rate }, st->time_base);
            if (av_seek_frame(m_formatContext.get(), m_stream, ts, AVSEEK_FLAG_BACKWARD) < 0) {
                m_failed = true;
                return false;
            }
            // A flushed AAC decoder keeps some state of the blocks before (the window shape),
            // so the samples after a seek differ slightly; a new decoder gives the same samples
            // as a decode from the start.
            CodecPtr codec = OpenCodec(m_formatContext->streams[m_stream]);
            if (!codec) {
                m_failed = true;
                return false;
            }
            m_codec = std::move(codec);
            m_pending.clear();
            m_pendingUsed = 0;
            m_nextFrame = -1;
            m_atEnd = false;
            m_position = frame;
            return true;
        }

        size_t Read(int16_t* out, size_t maxFrames) override
        {
            const size_t channels = static_cast<size_t>(m_format.channels);
            size_t done = 0;
            while (!m_failed && done < maxFrames && m_position < m_length) {
                if (m_pendingUsed == m_pending.size() / channels) {
                    if (!DecodeNext()) {
                        // The edit list promised more than the file holds: it was cut short.
                        m_failed = true;
                        break;
                    }
                    continue;
                }
                const size_t available = m_pending.size() / channels - m_pendingUsed;
                const size_t n
                    = static_cast<size_t>(std::min<int64_t>({ static_cast<int64_t>(available),
                        static_cast<int64_t>(maxFrames - done), m_length - m_position }));
                std::copy_n(m_pending.data() + m_pendingUsed * channels, n * channels,
                    out + done * channels);
                m_pendingUsed += n;
                done += n;
                m_position += static_cast<int64_t>(n);
            }
            return done;
        }

    private:
        // Decodes the next block into m_pending, dropping what lies before m_position; false
        // at the end of the stream or on an error.
        bool DecodeNext()
        {
            m_pending.clear();
            m_pendingUsed = 0;
            for (;;) {
                int r = avcodec_receive_frame(m_codec.get(), m_frame.get());
                if (r == 0) {
                    if (!Convert())
                        return false;
                    if (!m_pending.empty())
                        return true;
                    continue;
                }
                if (r != AVERROR(EAGAIN) || m_atEnd)
                    return false;
                r = av_read_frame(m_formatContext.get(), m_packet.get());
                if (r == AVERROR_EOF) {
                    m_atEnd = true;
                    avcodec_send_packet(m_codec.get(), nullptr);
                    continue;
                }
                if (r < 0)
                    return false;
                if (m_packet->stream_index == m_stream)
                    r = avcodec_send_packet(m_codec.get(), m_packet.get());
                av_packet_unref(m_packet.get());
                if (r < 0 && r != AVERROR(EAGAIN))
                    return false;
            }
        }

        bool Convert()
        {
            AVFrame* f = m_frame.get();
            if (!m_resampler || f->format != m_inFormat
                || av_channel_layout_compare(&f->ch_layout, &m_inLayout) != 0) {
                if (!OpenResampler(f))
                    return false;
            }
            const AVStream* st = m_formatContext->streams[m_stream];
            // Priming before the edit list's start comes with negative stamps and is dropped.
            int64_t start = m_nextFrame >= 0 ? m_nextFrame : m_position;
            if (f->pts != AV_NOPTS_VALUE)
                start = av_rescale_q(f->pts, st->time_base, AVRational { 1, m_format.rate });
            const size_t channels = static_cast<size_t>(m_format.channels);
            // More frames come out than went in when the decoder's rate is above the stream's
            // (AAC with SBR signalled only inside the stream).
            const int capacity = swr_get_out_samples(m_resampler.get(), f->nb_samples);
            if (capacity < 0) {
                av_frame_unref(f);
                return false;
            }
            m_pending.resize(static_cast<size_t>(capacity) * channels);
            uint8_t* outPlanes[1] = { reinterpret_cast<uint8_t*>(m_pending.data()) };
            const int got = swr_convert(m_resampler.get(), outPlanes, capacity,
                const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
            av_frame_unref(f);
            if (got < 0)
                return false;
            m_pending.resize(static_cast<size_t>(got) * channels);
            m_nextFrame = start + got;
            if (start < m_position) {
                const size_t drop = static_cast<size_t>(std::min<int64_t>(got, m_position - start));
                m_pending.erase(m_pending.begin(),
                    m_pending.begin() + static_cast<std::ptrdiff_t>(drop * channels));
            }
            return true;
        }

        bool OpenResampler(const AVFrame* f)
        {
            AVChannelLayout in {};
            if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
                av_channel_layout_default(&in, f->ch_layout.nb_channels);
            else if (av_channel_layout_copy(&in, &f->ch_layout) < 0)
                return false;
            AVChannelLayout out {};
            av_channel_layout_default(&out, m_format.channels);
            SwrContext* s = nullptr;
            const int r = swr_alloc_set_opts2(&s, &out, AV_SAMPLE_FMT_S16, m_format.rate, &in,
                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&in);
            ResamplerPtr resampler(s, &FreeResampler);
            if (r < 0 || swr_init(resampler.get()) < 0)
                return false;
            m_resampler = std::move(resampler);
            m_inFormat = f->format;
            av_channel_layout_uninit(&m_inLayout);
            av_channel_layout_copy(&m_inLayout, &f->ch_layout);
            return true;
        }

        FormatPtr m_formatContext;
        CodecPtr m_codec;
        int m_stream;
        Format m_format;
        int64_t m_length;
        FramePtr m_frame { av_frame_alloc(), &FreeFrame };
        PacketPtr m_packet { av_packet_alloc(), &FreePacket };
        ResamplerPtr m_resampler { nullptr, &FreeResampler };
        int m_inFormat = -1;
        AVChannelLayout m_inLayout {};
        std::vector<int16_t> m_pending; // converted frames of the current block
        size_t m_pendingUsed = 0; // frames of m_pending already handed out
        int64_t m_nextFrame = 0; // frame number after the last converted block; -1 after a seek
        int64_t m_position = 0;
        bool m_atEnd = false;
        bool m_failed = false;
    };

} // namespace

std::unique_ptr<Decoder> OpenFfmpegDecoder(const std::string& utf8Path, OpenError* error)
{
    auto fail = [&](OpenError e) -> std::unique_ptr<Decoder> {
        if (error)
            *error = e;
        return nullptr;
    };
    // Failures come back as return values; the library's own lines would only go to stderr.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, utf8Path.c_str(), nullptr, nullptr) < 0)
        return fail(OpenError::NotAudio);
    FormatPtr format(raw, &CloseInput);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return fail(OpenError::NotAudio);
    const AVCodec* decoder = nullptr;
    const int stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (stream < 0)
        return fail(
            stream == AVERROR_DECODER_NOT_FOUND ? OpenError::Unsupported : OpenError::NotAudio);
    const AVStream* st = format->streams[stream];
    const AVCodecParameters* par = st->codecpar;
    if (par->sample_rate < 1000 || par->sample_rate > 384000 || par->ch_layout.nb_channels < 1
        || par->ch_layout.nb_channels > kMaxChannels || st->duration <= 0)
        return fail(OpenError::Unsupported);
    CodecPtr codec = OpenCodec(st);
    if (!codec)
        return fail(OpenError::Unsupported);
    // Only the audio stream is read; cover pictures and other tracks are skipped.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        if (static_cast<int>(i) != stream)
            format->streams[i]->discard = AVDISCARD_ALL;
    int64_t length = av_rescale_q(st->duration, st->time_base, AVRational { 1, par->sample_rate });
    // The demuxer takes the edit list's duration as it stands, in the movie's coarser time
    // scale; the track's own sample table gives the length to the sample.
    const auto timing = ReadMp4AudioTiming(utf8Path, static_cast<uint32_t>(st->id));
    if (timing && timing->mediaTimescale > 0) {
        length = av_rescale_q(timing->PlayingTicks(),
            AVRational { 1, static_cast<int>(timing->mediaTimescale) },
            AVRational { 1, par->sample_rate });
    }
    return std::make_unique<FfmpegDecoder>(std::move(format), std::move(codec), stream, length);
}

} // namespace platform::audio
