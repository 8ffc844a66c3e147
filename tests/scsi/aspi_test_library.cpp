// An ASPI library for tests: one host adapter whose target 0 is a disk and whose targets
// 1, 2, ... are the CD drives of the drive table (virtual drives from RUVOBOX_VIRTUAL_CD),
// in letter order. Commands complete on a worker thread and signal the request's event.

#include <cstdint>
#include <cstring>
#include <thread>

#include <unistd.h>

#include "platform/drives/drives.h"
#include "platform/scsi/aspi.h"
#include "platform/scsi/scsi.h"

using namespace platform;

namespace {

CdDrive* DriveOfTarget(int target)
{
    const auto& drives = CurrentDriveTable().Drives();
    if (target < 1 || static_cast<size_t>(target) > drives.size())
        return nullptr;
    return drives[static_cast<size_t>(target) - 1].get();
}

void Complete(AspiExecuteRequest* request, CdDrive* drive)
{
    ScsiCommand command;
    std::memcpy(command.cdb.data(), request->cdb, 16);
    command.cdbLength = request->cdbLength;
    command.data = request->buffer;
    command.dataLength = request->bufferLength;
    ScsiResult result;
    AnswerVirtualCommand(*drive, command, result);
    request->hostStatus = 0;
    request->targetStatus = result.status;
    size_t senseBytes = std::min<size_t>(request->senseLength, result.senseLength);
    std::memcpy(request->sense, result.sense.data(), std::min(senseBytes, sizeof request->sense));
    request->header.status = result.status == 0 ? kAspiDone : kAspiFailed;
    if (request->header.flags & kAspiEventNotify) {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t n = ::write(request->completionFd, &one, sizeof one);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) uint32_t GetASPI32SupportInfo()
{
    return (uint32_t { kAspiDone } << 8) | 1;
}

extern "C" __attribute__((visibility("default"))) uint32_t SendASPI32Command(void* raw)
{
    auto* header = static_cast<AspiRequestHeader*>(raw);
    if (header->adapter != 0) {
        header->status = kAspiInvalidAdapter;
        return header->status;
    }
    switch (header->command) {
    case kAspiHostAdapterInquiry: {
        auto* inquiry = static_cast<AspiAdapterInquiry*>(raw);
        inquiry->adapterCount = 1;
        inquiry->adapterTargetId = 7;
        std::strncpy(inquiry->managerId, "RUVOBOX TEST", sizeof inquiry->managerId);
        std::strncpy(inquiry->adapterId, "VIRTUAL CD", sizeof inquiry->adapterId);
        inquiry->unique[3] = static_cast<uint8_t>(CurrentDriveTable().Drives().size() + 1);
        header->status = kAspiDone;
        return header->status;
    }
    case kAspiGetDeviceType: {
        auto* request = static_cast<AspiDeviceTypeRequest*>(raw);
        if (request->lun != 0 || (request->target != 0 && !DriveOfTarget(request->target))) {
            header->status = kAspiInvalidTarget;
            return header->status;
        }
        request->deviceType = request->target == 0 ? 0x00 : kAspiDeviceTypeCdRom;
        header->status = kAspiDone;
        return header->status;
    }
    case kAspiExecuteCommand: {
        auto* request = static_cast<AspiExecuteRequest*>(raw);
        CdDrive* drive = request->lun == 0 ? DriveOfTarget(request->target) : nullptr;
        if (!drive || !(header->flags & kAspiDataIn)) {
            header->status = kAspiInvalidTarget;
            return header->status;
        }
        header->status = kAspiPending;
        std::thread(Complete, request, drive).detach();
        return kAspiPending;
    }
    default:
        header->status = kAspiFailed;
        return header->status;
    }
}
