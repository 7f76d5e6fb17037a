#include "fat/dir_entry.h"

#include <cstring>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

ShortName DecodeShortName(const FatDirEntry& entry) {
    ShortName out;
    for (std::uint8_t b : entry.name)
        if (b != ' ') out.text.push_back(static_cast<char>(b));
    for (std::size_t i = 0; i < entry.ext.size(); ++i) {
        if (entry.ext[i] == ' ') continue;
        if (i == 0) out.text.push_back('.');
        out.text.push_back(static_cast<char>(entry.ext[i]));
    }
    if (!out.text.empty() && static_cast<std::uint8_t>(out.text[0]) == kDeletedMark) {
        out.text[0] = '_';
        out.deleted = true;
    }
    return out;
}

namespace {

// Character offsets of the 13 units of a long-name entry.
constexpr std::array<std::size_t, 13> kLongNameUnitOffsets = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// UTF-8 of the units; an unpaired surrogate is written in the generalised
// three-byte form, which is not well-formed UTF-8 and so fails the name test.
std::string DecodeUnits(const std::vector<std::uint16_t>& units) {
    std::string out;
    if (Utf16ToUtf8(units, out)) return out;
    out.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsWellFormedUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<std::uint8_t>(s[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
        } else {
            return false;
        }
        if (s.size() - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const auto c = static_cast<std::uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (c & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return false;
        if (cp >= 0xD800 && cp <= 0xDFFF) return false;
        i += len;
    }
    return true;
}

}  // namespace

LongName ReadLongName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                      std::uint64_t sectorNumber, std::optional<std::span<const std::uint64_t>> before) {
    LongName result;
    SectorBytes local{};
    std::memcpy(local.data(), sector.data(), std::min(sector.size(), local.size()));
    std::vector<std::uint16_t> units;
    units.reserve(kMaxLongNameUnits);

    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(std::min<std::size_t>(entryOffset, 480) & ~std::size_t(31));
    std::uint64_t stepsBack = 0;
    unsigned sequence = 1;
    bool terminated = false;
    for (;;) {
        if (units.size() > 255) break;
        p -= static_cast<std::ptrdiff_t>(kDirEntrySize);
        if (p < 0) {
            ++stepsBack;
            // An unreadable sector (or none before sector 0) reads as zeros
            // rather than as the sector last held.
            local.fill(0);
            std::optional<std::uint64_t> lba;
            if (before) {
                if (stepsBack <= before->size()) lba = (*before)[stepsBack - 1];
            } else if (sectorNumber >= stepsBack) {
                lba = sectorNumber - stepsBack;
            }
            if (lba && !ReadSectors(session, *lba, 1, local.data())) local.fill(0);
            p = 480;
        }
        LeView e(local.data() + p, kDirEntrySize);
        if (e.u8(11) != kAttrLongName) {
            if (units.empty() || units.size() % 13 != 0) return result;
            break;
        }
        for (std::size_t off : kLongNameUnitOffsets) {
            std::uint16_t u = e.u16(off);
            if (u == 0) {
                terminated = true;
                break;
            }
            units.push_back(u);
        }
        if (terminated) break;
        if (e.u8(0) == 0x40 + sequence) break;
        ++sequence;
    }
    result.found = true;
    result.text = DecodeUnits(units);
    return result;
}

namespace {
// Everything of the name test but the bytes 128-255.
bool NameCharactersValid(std::string_view text, bool allowHighBytes) {
    if (text.empty() || text == "." || text == "..") return false;
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 1 && b <= 31) return false;
        switch (b) {
            case 0x22: case 0x5C: case 0x2F: case 0x3F: case 0x2A: case 0x3C: case 0x3E: case 0x7C:
                return false;
            default:
                break;
        }
        if (b >= 128 && !allowHighBytes) return false;
    }
    return true;
}
}  // namespace

bool IsValidEntryName(std::string_view text, EntryNameKind kind) {
    if (kind == EntryNameKind::Short) return NameCharactersValid(text, false);
    return NameCharactersValid(text, true) && IsWellFormedUtf8(text);
}

const std::array<const char*, 14> MonthNames = {"Err", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Err"};

const char* MonthName(unsigned month) { return month >= 1 && month <= 12 ? MonthNames[month] : MonthNames[13]; }

namespace {
std::string TwoDigits(unsigned v) {
    std::string s = std::to_string(v);
    if (v < 10) s.insert(s.begin(), '0');
    return s;
}

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// FILETIME (100-ns units since 1601-01-01 UTC) into calendar fields.
CivilTime FromFileTime(std::int64_t fileTime) {
    if (fileTime < 0) fileTime = 0;  // not a time the system can show
    std::int64_t secs = fileTime / 10000000;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    CivilTime t{};
    t.hour = static_cast<unsigned>(rem / 3600);
    t.minute = static_cast<unsigned>(rem / 60 % 60);
    t.second = static_cast<unsigned>(rem % 60);
    // Days from 1601-01-01 to 1970-01-01, then the civil-from-days algorithm.
    std::int64_t z = days - 134774 + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    t.year = y + (t.month <= 2 ? 1 : 0);
    return t;
}
}  // namespace

std::string FormatFatDate(std::uint16_t date) {
    unsigned day = date & 0x1F;
    unsigned month = (date >> 5) & 0x0F;
    unsigned year = 1980 + (date >> 9);
    return TwoDigits(day) + "-" + MonthName(month) + "-" + std::to_string(year);
}

std::string FormatFatTime(std::uint16_t time) {
    return TwoDigits(time >> 11) + ":" + TwoDigits((time >> 5) & 0x3F);
}

std::string FormatNtfsDate(std::int64_t fileTime) {
    CivilTime t = FromFileTime(fileTime);
    return std::to_string(t.day) + "-" + MonthName(t.month) + "-" + std::to_string(t.year);
}

std::string FormatNtfsTime(std::int64_t fileTime) {
    CivilTime t = FromFileTime(fileTime);
    return std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

bool EntryDisplayName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                      std::uint64_t sectorNumber, const FatDirEntry& entry, std::string& name, bool& deleted,
                      std::optional<std::span<const std::uint64_t>> before) {
    ShortName shortName = DecodeShortName(entry);
    deleted = shortName.deleted;
    // The short name still screens out garbage; only its OEM letters wait
    // for the long name.
    if (!NameCharactersValid(shortName.text, true)) return false;
    LongName longName = ReadLongName(session, sector, entryOffset, sectorNumber, before);
    // An empty long name (a terminator in its first place) names nothing:
    // the short name stays.
    if (longName.found && !longName.text.empty()) {
        if (!IsValidEntryName(longName.text, EntryNameKind::Long)) return false;
        name = std::move(longName.text);
    } else {
        if (!IsValidEntryName(shortName.text, EntryNameKind::Short)) return false;
        name = std::move(shortName.text);
    }
    return true;
}

}  // namespace salvora
