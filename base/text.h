#pragma once
// Text helpers shared by the engines: the decimal cell conversions, bounded
// copies of cells, and the UTF-16 name decoder of FAT long names and NTFS.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace salvora {

// Leading blanks, an optional sign, then digits; wraps modulo 2^32 into a
// signed value ("4294967295" gives -1). Anything else ends the number.
std::int32_t DecimalToInt32(std::string_view text);
// The same reading, as the unsigned 32-bit pattern.
inline std::uint32_t DecimalToUInt32(std::string_view text) {
    return static_cast<std::uint32_t>(DecimalToInt32(text));
}
// 64-bit decimal of a cell (sector numbers above 2^32); wraps modulo 2^64.
std::int64_t DecimalToInt64(std::string_view text);
inline std::uint64_t DecimalToUInt64(std::string_view text) {
    return static_cast<std::uint64_t>(DecimalToInt64(text));
}

inline std::string Dec(std::uint32_t v) { return std::to_string(v); }   // "%lu"
inline std::string DecSigned(std::int32_t v) { return std::to_string(v); }  // "%d"
inline std::string Dec64(std::uint64_t v) { return std::to_string(v); }
inline std::string DecSigned64(std::int64_t v) { return std::to_string(v); }

// A count of bytes for people: "512 bytes", "3.4 KB", "1.2 GB" (powers of 1024).
std::string ByteCountText(std::uint64_t bytes);

// A duration for people, as the progress lines show it: "00:30", "1:02:03".
std::string ClockText(std::int64_t seconds);
// The share done from which the time left is told: before it the pace is noise.
inline constexpr int kTimeLeftFromPercent = 3;
// How long a run of work has taken and, once it can be told, how long it has
// left at the same pace: "00:30 elapsed, 01:30 left". The one wording of the
// command line's bars and the window's analysis and raw pages.
std::string ProgressTimesText(std::int64_t elapsedMs, int percent);

// The name of the n-th copy of a file beside the first: "budget.csv" gives
// "budget (2).csv"; a name without an extension, or a dot file, takes the
// number at its end. The stem is cut (never inside a UTF-8 sequence) so the
// result holds at most maxBytes bytes.
std::string NumberedName(std::string_view name, unsigned n, std::size_t maxBytes = 255);

// A text as read into a buffer of bufferSize characters: at most
// bufferSize - 1 bytes are kept.
std::string CutToBuffer(std::string_view text, std::size_t bufferSize);
// As CutToBuffer, but never ends inside a UTF-8 sequence.
std::string CutToBufferUtf8(std::string_view text, std::size_t bufferSize);

// Decodes UTF-16 units into UTF-8. Returns false when an unpaired surrogate
// is met (the output then holds U+FFFD in its place).
bool Utf16ToUtf8(std::span<const std::uint16_t> units, std::string& out);
// The same from little-endian bytes (an odd last byte is ignored).
bool Utf16LeBytesToUtf8(std::span<const std::uint8_t> bytes, std::string& out);
// Appends one code point as UTF-8.
void AppendUtf8(std::string& out, std::uint32_t codePoint);
// The length of the well-formed UTF-8 sequence that starts at s[i] (no
// overlong form, no surrogate, nothing above U+10FFFF) and its code point;
// 0 when none starts there.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, std::uint32_t& codePoint);
bool IsWellFormedUtf8(std::string_view s);
// Every byte that starts no well-formed sequence becomes U+FFFD.
std::string WellFormedUtf8(std::string_view s);

// Lower-case of ASCII letters only; other bytes pass unchanged.
std::string AsciiLower(std::string_view s);
std::string AsciiUpper(std::string_view s);
bool StartsWith(std::string_view s, std::string_view prefix);
bool EndsWith(std::string_view s, std::string_view suffix);

}  // namespace salvora
