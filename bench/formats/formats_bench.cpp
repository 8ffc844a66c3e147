// The engine's file decoders measured from outside:
//   formats_bench length <file>...   per file: the length in frames and the rate the decoder
//                                    reports on opening, and the time taken to open the file,
//                                    ask and close it, as "<path>\t<frames>\t<rate>\t<seconds>"
//                                    (frames and rate empty when it cannot be opened)
//   formats_bench decode <file>...   decodes every file to its end into a buffer and drops the
//                                    samples; per file "<path>\t<frames read>\t<failed 0/1>"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/audio/decoder.h"

using platform::audio::OpenFileDecoder;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: formats_bench length|decode <file>...\n");
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "length") {
        for (int i = 2; i < argc; ++i) {
            const auto start = std::chrono::steady_clock::now();
            int64_t frames = -1;
            int rate = 0;
            if (auto decoder = OpenFileDecoder(argv[i])) {
                frames = decoder->LengthFrames();
                rate = decoder->SampleFormat().rate;
            }
            const double seconds
                = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (frames >= 0)
                std::printf(
                    "%s\t%lld\t%d\t%.6f\n", argv[i], static_cast<long long>(frames), rate, seconds);
            else
                std::printf("%s\t\t\t%.6f\n", argv[i], seconds);
        }
        return 0;
    }
    if (mode == "decode") {
        std::vector<int16_t> buffer(4096 * 2);
        for (int i = 2; i < argc; ++i) {
            auto decoder = OpenFileDecoder(argv[i]);
            if (!decoder) {
                std::printf("%s\t\t1\n", argv[i]);
                continue;
            }
            const size_t frames
                = buffer.size() / static_cast<size_t>(decoder->SampleFormat().channels);
            int64_t total = 0;
            while (const size_t got = decoder->Read(buffer.data(), frames))
                total += static_cast<int64_t>(got);
            std::printf("%s\t%lld\t%d\n", argv[i], static_cast<long long>(total),
                decoder->Failed() ? 1 : 0);
        }
        return 0;
    }
    return 2;
}
