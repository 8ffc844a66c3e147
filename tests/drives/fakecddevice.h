#pragma once

// A drive device for tests: answers from a disc the test sets, counts what the drive would
// have had to do (TOC reads above all) and fails the answers the test asks it to fail.

#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/drives/realdrive.h"

class FakeCdDevice : public platform::CdDevice
{
public:
    // The medium in the drive.
    std::optional<platform::DiscToc> disc;
    platform::DriveStatus status = platform::DriveStatus::NoDisc; // when no answer is queued
    bool mediaChangedFlag = false; // set by InsertDisc, reset by asking
    bool canTellMediaChange = true;
    std::deque<platform::DriveStatus> queuedAnswers; // answered one by one before status
    int tocReadsToFail = 0;
    std::map<int32_t, std::string> dataSectors; // 2048 bytes each
    std::optional<std::string> cdText;

    int statusQueries = 0;
    int tocReads = 0;
    int dataSectorReads = 0;
    int cdTextReads = 0;
    int releases = 0;

    void InsertDisc(const platform::DiscToc& toc)
    {
        disc = toc;
        status = platform::DriveStatus::DiscPresent;
        mediaChangedFlag = true;
    }
    void RemoveDisc(platform::DriveStatus why = platform::DriveStatus::TrayOpen)
    {
        disc.reset();
        status = why;
        mediaChangedFlag = true;
    }

    std::string Path() const override { return "/dev/sr9"; }

    platform::DriveStatus QueryStatus() override
    {
        ++statusQueries;
        if (!queuedAnswers.empty()) {
            platform::DriveStatus answer = queuedAnswers.front();
            queuedAnswers.pop_front();
            return answer;
        }
        return status;
    }

    std::optional<bool> MediaChanged() override
    {
        if (!canTellMediaChange)
            return std::nullopt;
        bool changed = mediaChangedFlag;
        mediaChangedFlag = false;
        return changed;
    }

    std::optional<platform::DiscToc> ReadToc() override
    {
        ++tocReads;
        if (tocReadsToFail > 0) {
            --tocReadsToFail;
            return std::nullopt;
        }
        return disc;
    }

    bool ReadDataSector(int32_t lba, std::byte* out) override
    {
        ++dataSectorReads;
        auto it = dataSectors.find(lba);
        if (!disc || it == dataSectors.end())
            return false;
        std::memcpy(out, it->second.data(), 2048);
        return true;
    }

    std::optional<std::string> ReadCdTextPacks() override
    {
        ++cdTextReads;
        return disc ? cdText : std::nullopt;
    }

    // Silence for every frame of the disc.
    std::unique_ptr<platform::CdAudioReader> OpenAudioReader() override
    {
        if (!disc)
            return nullptr;
        return std::make_unique<SilentReader>(disc->leadOutLba);
    }

    bool OpenTray() override
    {
        RemoveDisc(platform::DriveStatus::TrayOpen);
        return true;
    }
    bool CloseTray() override
    {
        if (status == platform::DriveStatus::TrayOpen)
            status = platform::DriveStatus::NoDisc;
        return true;
    }
    void ReleaseMedium() override { ++releases; }

private:
    class SilentReader : public platform::CdAudioReader
    {
    public:
        explicit SilentReader(int32_t leadOut)
            : m_leadOut(leadOut)
        {
        }
        bool ReadFrames(int32_t lba, int count, std::byte* out) override
        {
            if (lba < 0 || count < 0 || int64_t { lba } + count > m_leadOut)
                return false;
            std::memset(out, 0, static_cast<size_t>(count) * platform::kRawSectorBytes);
            return true;
        }

    private:
        int32_t m_leadOut;
    };
};
