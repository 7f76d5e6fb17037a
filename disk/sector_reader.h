#pragma once
// The one sector reader of the system: 512-byte sectors at 64-bit LBAs of a
// logical device name, read-only, with the bad-sector prompt and policy.
#include <cstdint>
#include <string>

#include "base/sector_range.h"
#include "session/session.h"

namespace salvora {

inline constexpr std::uint32_t kSectorSize = 512;

// Reads count sectors at lba of the named device into buffer (count * 512
// bytes). 1 when the data is in the buffer; 0 on failure. A run reaching past
// the end of the device gets zero bytes beyond the end and the result 0; the
// partial last sector of an image reads whole, padded with zeros.
int ReadSectors(Session& session, const std::string& deviceName, std::uint64_t lba, std::uint32_t count,
                void* buffer);

// True when an open failed for lack of rights (EACCES, or EPERM for a user
// other than root); root's EPERM is the device refusing, not a right missing.
bool IsRightsError(int error);

// ReadSectors on the current disk that also tells which sectors it could not
// read: each is appended to `unread` and reads as zeros in the buffer, never
// as what a failed read left there. For saving, where a sector must not pass
// for data it is not.
int ReadSectorsNoting(Session& session, std::uint64_t lba, std::uint32_t count, void* buffer, SectorRanges& unread);

// While one lives, reads on its thread never ask about a bad sector nor
// salvage it sector by sector: the sectors are lost at once, as under "skip
// all", and the session's answer stays as it was. For reads the user did not
// ask for, such as a preview, which must not prompt at every click.
class QuietBadSectors {
public:
    QuietBadSectors();
    ~QuietBadSectors();
    QuietBadSectors(const QuietBadSectors&) = delete;
    QuietBadSectors& operator=(const QuietBadSectors&) = delete;

private:
    bool outer_;
};

// What the user is told when a device cannot be opened for lack of rights,
// and what to do about it, by what refused it.
std::string NoPermissionMessage(const std::string& devicePath, AccessRefusal why = AccessRefusal::NoRights);

// Reads through the current disk (or the floppy drive when it is chosen).
int ReadSectors(Session& session, std::uint64_t lba, std::uint32_t count, void* buffer);

// Reads count sectors of the current disk in one request, without the
// bad-sector prompt: true only when all of them lie on the disk and read
// whole. For read-ahead, whose failure falls back to ReadSectors, so the
// prompt and policy meet every bad sector as they would without it.
bool ReadSectorsAtOnce(Session& session, std::uint64_t lba, std::uint32_t count, void* buffer);

// Sectors of the named device (of the floppy drive when it is chosen): an
// image whose size is not a whole number of sectors counts its last partial
// sector, which reads padded with zeros. 0 when it cannot be opened.
std::uint64_t DeviceSectorCount(Session& session, const std::string& deviceName);
std::uint64_t CurrentDiskSectors(Session& session);

}  // namespace salvora
