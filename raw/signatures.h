#pragma once
// Signatures of the carved document types: start signatures at the first
// bytes of a sector, end markers anywhere in a scan window, and the three
// routines that use them. Only byte patterns are compared; no format is parsed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "session/raw_state.h"

namespace salvora {

struct Session;

enum RawFileType : int { kRawWord = 0, kRawExcel = 1, kRawPowerPoint = 2, kRawZip = 3 };
inline constexpr int kRawTypeCount = 4;

// A scan window: 800 sectors read as 40 requests of 20.
inline constexpr std::uint32_t kWindowSectors = 800;
inline constexpr std::uint32_t kWindowBytes = kWindowSectors * 512;  // 409,600
inline constexpr std::uint32_t kReadSectors = 20;
inline constexpr std::size_t kMaxHeaders = 1000;

struct SignaturePattern {
    std::uint32_t length = 0;
    std::array<std::uint8_t, 100> bytes{};
    std::span<const std::uint8_t> view() const { return {bytes.data(), length}; }
};

struct SignaturePair {
    SignaturePattern start;
    SignaturePattern end;
    RawFileType type;
};

inline constexpr std::size_t kSignaturePairs = 6;
// Pairs 0-3 start at a compound document; pair 5 at a ZIP local header.
inline constexpr int kLastCompoundPair = 3;
inline constexpr int kZipPair = 5;
// The six pairs in matching order.
const std::array<SignaturePair, kSignaturePairs>& SignatureTable();

// The file starts of one window, strictly increasing.
struct HeaderList {
    std::vector<std::uint64_t> sectors;
    std::vector<int> pairs;  // the pair that matched each header; -1 for the other types
    std::vector<int> types;  // the type each header starts
    int firstPair = -1;  // pair of the first header
    SignaturePattern firstSignature;
    std::size_t count() const { return sectors.size(); }
};

// Every sector of the window that starts with a start signature, in sector
// order; a sector matching several pairs is recorded by the first of them.
// With anyZip, a ZIP local header of version 2.0 or later also starts a ZIP
// file (ordinary archives and Office Open XML documents). With `media`, a
// sector whose first bytes start a file of one of those types (pictures,
// video, audio, PDF, RTF) is a header too; one look at each sector start
// serves every type.
HeaderList FindHeaders(std::span<const std::uint8_t> window, std::uint64_t base, bool anyZip = false,
                       const RawTypeSet* media = nullptr);

// A ZIP local header of version 2.0 or later at the start of `bytes`.
bool IsLaterZipHeader(std::span<const std::uint8_t> bytes);

// Where each pair's end marker occurs last in a window (byte offset, or -1).
// Only the last occurrence can decide a candidate, so one search per marker
// and window answers every header of the window.
struct WindowMarkers {
    std::array<std::int64_t, kSignaturePairs> last{-1, -1, -1, -1, -1, -1};
};
WindowMarkers FindMarkers(std::span<const std::uint8_t> window);

struct FileEnd {
    std::uint64_t end = 0;  // 0: the end is not in this window
    int pair = -1;          // pair whose marker chose the end
    int type = -1;          // its RawFileType
};

// The end of the current file of start `currentStart` (header `index` of
// `headers` when no file is open). previousEnd is read and updated; when an
// open file is given up, currentStart becomes the window's first header and
// the end returned lies just before it.
FileEnd FindFileEnd(const WindowMarkers& markers, std::uint64_t base, const HeaderList& headers,
                    std::uint64_t& currentStart, std::size_t index, bool fileOpen, std::uint64_t& previousEnd);

// Re-types a compound document by strings at fixed offsets of its first ten
// sectors. 0 (write nothing) when end < start or the type is unknown.
int ClassifyCompound(Session& session, int& type, std::uint64_t start, std::uint64_t end);

}  // namespace salvora
