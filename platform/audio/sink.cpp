#include "platform/audio/sink.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace platform::audio {

SinkChoice SinkChoiceFromEnvironment()
{
    SinkChoice choice;
    const char* env = std::getenv("RUVOBOX_AUDIO");
    if (!env)
        return choice;
    std::string_view value(env);
    if (value == "null")
        choice.kind = SinkChoice::Kind::Null;
    else if (value == "discard")
        choice.kind = SinkChoice::Kind::Discard;
    else if (value.substr(0, 8) == "capture:" && value.size() > 8) {
        choice.kind = SinkChoice::Kind::Capture;
        choice.captureFile = std::string(value.substr(8));
    }
    return choice;
}

std::unique_ptr<Sink> OpenSink(const SinkChoice& choice, Format format)
{
    switch (choice.kind) {
    case SinkChoice::Kind::Null:
        return OpenNullSink(format);
    case SinkChoice::Kind::Discard:
        return OpenDiscardSink(format);
    case SinkChoice::Kind::Capture:
        return OpenCaptureSink(format, choice.captureFile);
    case SinkChoice::Kind::Pulse:
        break;
    }
    std::string error;
    if (auto sink = OpenPulseSink(format, &error))
        return sink;
    static std::atomic<bool> told { false };
    if (!told.exchange(true))
        std::fprintf(stderr, "Ruvobox: no sound server (%s); playing silently\n", error.c_str());
    return OpenNullSink(format);
}

} // namespace platform::audio
