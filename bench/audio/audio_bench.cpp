// The audio engine measured from outside:
//   audio_bench length <file>...   per file: the length the media control layer reports for
//                                  "status <file> length" (what FileLength reads), in ms,
//                                  the time taken and the bytes read from the file (the
//                                  kernel's count for this process), as
//                                  "<path>\t<ms>\t<seconds>\t<bytes>"
//   audio_bench play <file>        plays the file to its end through the engine into a sink
//                                  that does not wait (decoding cost only)

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/audio/sink.h"
#include "platform/dispatcher/manualdispatcher.h"
#include "platform/mci/commandstring.h"
#include "platform/mci/mci.h"
#include "tests/audio/testaudio.h"

using namespace platform::mci;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: audio_bench length <file>... | audio_bench play <file>\n");
        return 2;
    }
    platform::ManualDispatcher dispatcher;
    const std::string mode = argv[1];
    if (mode == "length") {
        auto mci = CreateMci(&dispatcher,
            platform::audio::SinkChoice { platform::audio::SinkChoice::Kind::Discard, "" });
        for (int i = 2; i < argc; ++i) {
            const std::string q = QuoteMciName(argv[i]);
            std::string answer;
            MciError e = kMciOk;
            double seconds = 0;
            // The count also holds the reads of /proc/self/io itself (about 100 bytes).
            const int64_t read = testaudio::BytesReadWhile([&] {
                const auto start = std::chrono::steady_clock::now();
                e = mci->SendString("open " + q, nullptr);
                if (e == kMciOk)
                    e = mci->SendString("status " + q + " length", &answer);
                mci->SendString("close " + q, nullptr);
                seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
                              .count();
            });
            std::printf("%s\t%s\t%.6f\t%lld\n", argv[i], e == kMciOk ? answer.c_str() : "", seconds,
                static_cast<long long>(read));
        }
        return 0;
    }
    if (mode == "play") {
        auto mci = CreateMci(&dispatcher,
            platform::audio::SinkChoice { platform::audio::SinkChoice::Kind::Discard, "" });
        const std::string q = QuoteMciName(argv[2]);
        if (mci->SendString("open " + q + " alias music", nullptr) != kMciOk) {
            std::fprintf(stderr, "cannot open %s\n", argv[2]);
            return 1;
        }
        MciError e = mci->SendString("play music wait", nullptr);
        std::string position;
        mci->SendString("status music position", &position);
        mci->SendString("close music", nullptr);
        return e == kMciOk && !position.empty() ? 0 : 1;
    }
    return 2;
}
