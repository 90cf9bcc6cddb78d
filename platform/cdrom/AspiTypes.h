#pragma once

// The request blocks of the ASPI manager WNASPI32.DLL, as its two exports
// take them. Plain C records; the data address and the event are 64-bit
// here, so the execute request is laid out for this platform but keeps the
// fields and their order.

#include <cstdint>

namespace aspi {

enum : uint8_t {
    CommandHostAdapterInquiry = 0,
    CommandExecuteScsi = 2,
};

// Request status (also the high byte of GetASPI32SupportInfo's result).
enum : uint8_t {
    StatusPending = 0x00,
    StatusDone = 0x01,
    StatusAborted = 0x02,
    StatusError = 0x04,
    StatusInvalidCommand = 0x80,
    StatusInvalidHostAdapter = 0x81,
    StatusNoDevice = 0x82,
    StatusNoManager = 0xE8,   // the manager could not find its drives
};

enum : uint8_t {
    FlagDataIn = 0x08,
    FlagDataOut = 0x10,
    FlagEventNotify = 0x40,
};

#pragma pack(push, 1)
struct ExecuteScsiRequest {
    uint8_t Command;        // CommandExecuteScsi
    uint8_t Status;         // set by the manager
    uint8_t HostAdapter;
    uint8_t Flags;
    uint32_t HeaderReserved;
    uint8_t Target;
    uint8_t Lun;
    uint16_t Reserved1;
    uint32_t DataLength;
    uint64_t DataAddress;   // the caller's buffer
    uint8_t SenseLength;
    uint8_t CommandLength;
    uint8_t HostStatus;
    uint8_t TargetStatus;   // 2: check condition, sense in SenseArea
    int64_t PostEvent;      // with FlagEventNotify: an eventfd the manager signals when a
                            // request it returned pending completes
    uint8_t Reserved2[12];
    uint8_t CommandBlock[16];
    uint8_t SenseArea[16];
};

struct HostAdapterInquiry {
    uint8_t Command;        // CommandHostAdapterInquiry
    uint8_t Status;
    uint8_t HostAdapter;
    uint8_t Flags;
    uint32_t HeaderReserved;
    uint8_t AdapterCount;
    uint8_t TargetId;
    char ManagerId[16];
    char AdapterId[16];
    uint8_t Unique[16];
    uint8_t Reserved[2];
};
#pragma pack(pop)

static_assert(sizeof(ExecuteScsiRequest) == 80, "ASPI execute request layout");
static_assert(sizeof(HostAdapterInquiry) == 60, "ASPI host adapter inquiry layout");

} // namespace aspi

// The manager's exports, bound by name.
typedef uint32_t (*SendASPI32Command_t)(void *request);
typedef uint32_t (*GetASPI32SupportInfo_t)();
