#pragma once

// The two kinds of drive behind the drive table; only drives.cpp creates them.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "platform/drives/drives.h"

namespace platform {

// An open file descriptor (or -1), closed when replaced or destroyed.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { Reset(); }
    Fd(Fd&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
    {
    }
    Fd& operator=(Fd&& other) noexcept
    {
        std::swap(m_fd, other.m_fd);
        return *this;
    }
    int Get() const { return m_fd; }
    void Reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

// The machine's /dev/srN drives in device order, lettered from letter on (advanced past them).
std::vector<std::unique_ptr<CdDrive>> OpenRealDrives(char& letter);

// A virtual drive for a folder (host path).
std::unique_ptr<CdDrive> MakeVirtualDrive(char letter, std::string folder);

// The volume of a data disc from its primary volume descriptor (2048 bytes at LBA 16):
// the volume identifier as label and a serial number summed from the descriptor's bytes.
// nullopt when the sector is no ISO 9660 descriptor.
std::optional<VolumeInfo> DataVolumeFromDescriptor(const std::byte* sector, size_t size);

// The 18-byte packs of a READ TOC format 5 answer (data length in bytes 0-1, two reserved
// bytes, then the packs), of which at most available bytes are in memory: a data length that
// claims more is cut there, and a partial last pack is dropped. nullopt without a whole pack.
std::optional<std::string> PacksOfCdTextAnswer(const uint8_t* answer, size_t available);

} // namespace platform
