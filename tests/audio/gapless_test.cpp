// A run that goes on into cued frames, on a device whose playing the test moves by hand: what
// reaches the device, when the player becomes the cued song's, and what taking a cue back does
// at each stage.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/audio/decoder.h"
#include "platform/audio/player.h"
#include "platform/audio/sink.h"
#include "testaudio.h"

using namespace platform::audio;
using testaudio::TempFolder;

namespace {

// The device's side, shared between the test and the sink the player holds.
struct HandDevice
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> held; // everything written and not taken back, played or not
    int64_t played = 0; // set by the test
    bool paused = false;
    int channels = 2;

    int64_t Written()
    {
        std::lock_guard lock(mutex);
        return static_cast<int64_t>(held.size()) / channels;
    }
    void Play(int64_t frames)
    {
        {
            std::lock_guard lock(mutex);
            played = frames;
        }
        changed.notify_all();
    }
    // Waits (bounded) until pred holds.
    bool WaitFor(const std::function<bool()>& pred)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), pred);
    }
};

class HandSink final : public Sink
{
public:
    explicit HandSink(std::shared_ptr<HandDevice> device)
        : m_device(std::move(device))
    {
    }
    // The device holds at most kHeld frames beyond what it has played, so the player cannot
    // read its source to the end before the test lets the device play.
    size_t Writable() override
    {
        std::lock_guard lock(m_device->mutex);
        const int64_t held = static_cast<int64_t>(m_device->held.size()) / m_device->channels
            - m_device->played;
        return static_cast<size_t>(std::max<int64_t>(0, kHeld - held));
    }
    static constexpr int64_t kHeld = 32768;
    bool Write(const int16_t* samples, size_t frames) override
    {
        {
            std::lock_guard lock(m_device->mutex);
            m_device->held.insert(m_device->held.end(), samples,
                samples + frames * static_cast<size_t>(m_device->channels));
        }
        m_device->changed.notify_all();
        return true;
    }
    void Wait(int maxMs) override
    {
        std::unique_lock lock(m_device->mutex);
        const int64_t before = m_device->played;
        m_device->changed.wait_for(lock, std::chrono::milliseconds(maxMs),
            [&] { return m_device->played != before; });
    }
    void SetPaused(bool paused) override
    {
        std::lock_guard lock(m_device->mutex);
        m_device->paused = paused;
    }
    int64_t PlayedFrames() override
    {
        std::lock_guard lock(m_device->mutex);
        return std::min<int64_t>(
            m_device->played, static_cast<int64_t>(m_device->held.size()) / m_device->channels);
    }
    bool Drained() override
    {
        std::lock_guard lock(m_device->mutex);
        return m_device->played * m_device->channels >= static_cast<int64_t>(m_device->held.size());
    }
    bool Failed() override { return false; }
    int64_t Unwrite(int64_t frames) override
    {
        int64_t taken = 0;
        {
            std::lock_guard lock(m_device->mutex);
            const int64_t written = static_cast<int64_t>(m_device->held.size()) / m_device->channels;
            taken = std::clamp<int64_t>(frames, 0, written - m_device->played);
            m_device->held.resize(m_device->held.size()
                - static_cast<size_t>(taken) * static_cast<size_t>(m_device->channels));
        }
        m_device->changed.notify_all();
        return taken;
    }

private:
    std::shared_ptr<HandDevice> m_device;
};

class Gapless : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One tone cut in two: the first song ends in the middle of a wave.
        whole = testaudio::MakeSignal(kFirst + kSecond, 44100, 2);
        first = folder.File("first.wav");
        second = folder.File("second.wav");
        ASSERT_TRUE(testaudio::WriteWav(
            first, { whole.begin(), whole.begin() + kFirst * 2 }, 44100, 2));
        ASSERT_TRUE(testaudio::WriteWav(
            second, { whole.begin() + kFirst * 2, whole.end() }, 44100, 2));
        SinkChoice choice;
        choice.kind = SinkChoice::Kind::Custom;
        choice.open = [device = device](Format) { return std::make_unique<HandSink>(device); };
        player = std::make_unique<Player>(OpenFileDecoder(first), choice);
    }
    // Plays the first song with the second cued (the device holds only part of the first).
    void Start()
    {
        player->Play(0, kFirst, [this](Player::End e) { ended.set_value(e); });
        ASSERT_TRUE(player->Cue(OpenFileDecoder(second), 0, kSecond, 1.0, [this] {
            ++joins;
            joinedAt = player->Position();
        }));
    }
    bool WaitJoins(int count)
    {
        for (int i = 0; i < 4000 && joins.load() < count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return joins.load() == count;
    }
    Player::End WaitEnd()
    {
        auto done = ended.get_future();
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            return Player::End::Failed;
        return done.get();
    }
    std::vector<int16_t> Held()
    {
        std::lock_guard lock(device->mutex);
        return device->held;
    }

    static constexpr int64_t kFirst = 50021; // more than the device holds

    static constexpr int64_t kSecond = 20003;
    TempFolder folder;
    std::vector<int16_t> whole;
    std::string first, second;
    std::shared_ptr<HandDevice> device = std::make_shared<HandDevice>();
    std::unique_ptr<Player> player;
    std::promise<Player::End> ended;
    std::atomic<int> joins { 0 };
    std::atomic<int64_t> joinedAt { -1 };
};

TEST_F(Gapless, TheCuedSongFollowsSampleForSampleAndThePlayerBecomesItsWhenItIsHeard)
{
    Start();
    device->Play(kFirst - 1);
    ASSERT_TRUE(device->WaitFor([&] { return device->held.size() == whole.size(); }));
    EXPECT_EQ(Held(), whole);

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(joins.load(), 0);
    EXPECT_EQ(player->Position(), kFirst - 1);
    EXPECT_EQ(player->LengthFrames(), kFirst);

    device->Play(kFirst + 10);
    ASSERT_TRUE(WaitJoins(1));
    EXPECT_EQ(player->LengthFrames(), kSecond);
    EXPECT_EQ(player->Position(), 10);
    EXPECT_EQ(player->CurrentState(), Player::State::Playing);
    // Taking back a cue that is heard already is refused.
    EXPECT_FALSE(player->DropCue());

    device->Play(kFirst + kSecond);
    EXPECT_EQ(WaitEnd(), Player::End::Completed);
    EXPECT_EQ(player->Position(), kSecond);
    EXPECT_EQ(joins.load(), 1);
}

TEST_F(Gapless, ACueTakenBackIsNeverHeardAndTheRunEndsWithItsOwnSong)
{
    struct Case
    {
        const char* name;
        bool waitForFeeding; // the cued frames are in the device when it is taken back
    };
    for (const Case c : { Case { "waiting", false }, Case { "in the device", true } }) {
        SCOPED_TRACE(c.name);
        SetUp();
        ended = {};
        joins = 0;
        device->Play(0);
        {
            std::lock_guard lock(device->mutex);
            device->held.clear();
        }
        if (c.waitForFeeding) {
            Start();
            device->Play(kFirst - 5);
            ASSERT_TRUE(device->WaitFor([&] { return device->held.size() == whole.size(); }));
        } else {
            // Paused at once, so the cue is still waiting when it is taken back.
            player->Play(0, kFirst, [this](Player::End e) { ended.set_value(e); });
            player->Pause();
            ASSERT_TRUE(player->Cue(OpenFileDecoder(second), 0, kSecond, 1.0, [this] { ++joins; }));
        }
        device->Play(kFirst - 5);
        EXPECT_TRUE(player->DropCue());
        player->Resume();
        ASSERT_TRUE(device->WaitFor([&] { return device->held.size() == size_t { kFirst * 2 }; }));
        device->Play(kFirst);
        EXPECT_EQ(WaitEnd(), Player::End::Completed);
        EXPECT_EQ(joins.load(), 0);
        EXPECT_EQ(player->Position(), kFirst);
        EXPECT_EQ(player->LengthFrames(), kFirst);
        std::vector<int16_t> firstOnly(whole.begin(), whole.begin() + kFirst * 2);
        EXPECT_EQ(Held(), firstOnly);
    }
}

TEST_F(Gapless, StopBeforeTheJoinKeepsTheSongAndPlayGoesOnWithoutTheCue)
{
    Start();
    device->Play(kFirst - 100);
    ASSERT_TRUE(device->WaitFor([&] { return device->held.size() == whole.size(); }));
    player->Stop();
    EXPECT_EQ(player->Position(), kFirst - 100);
    EXPECT_EQ(player->LengthFrames(), kFirst);
    EXPECT_TRUE(player->DropCue()); // nothing is cued any more
    EXPECT_EQ(joins.load(), 0);
}

TEST_F(Gapless, ARangeOfThePlayersOwnSourceFollowsToo)
{
    // A CD's next track: frames 1000..3000 of the same source.
    player->Play(0, kFirst, [this](Player::End e) { ended.set_value(e); });
    ASSERT_TRUE(player->Cue(nullptr, 1000, 3000, 1.0, [this] { ++joins; }));
    device->Play(kFirst - 5);
    ASSERT_TRUE(device->WaitFor([&] { return device->held.size() == size_t { (kFirst + 2000) * 2 }; }));
    device->Play(kFirst + 2000);
    EXPECT_EQ(WaitEnd(), Player::End::Completed);
    EXPECT_EQ(joins.load(), 1);
    EXPECT_EQ(player->Position(), 3000);
    std::vector<int16_t> expected(whole.begin(), whole.begin() + kFirst * 2);
    expected.insert(expected.end(), whole.begin() + 2000, whole.begin() + 6000);
    EXPECT_EQ(Held(), expected);
}

TEST_F(Gapless, ACueOfAnotherSampleFormatIsRefused)
{
    const std::string mono = folder.File("mono.wav");
    ASSERT_TRUE(testaudio::WriteWav(mono, testaudio::MakeSignal(1000, 44100, 1), 44100, 1));
    const std::string other = folder.File("48k.wav");
    ASSERT_TRUE(testaudio::WriteWav(other, testaudio::MakeSignal(1000, 48000, 2), 48000, 2));
    EXPECT_FALSE(player->Cue(OpenFileDecoder(mono), 0, 1000, 1.0, nullptr));
    EXPECT_FALSE(player->Cue(OpenFileDecoder(other), 0, 1000, 1.0, nullptr));
}

} // namespace
