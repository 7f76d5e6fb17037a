/*
 * Turns raw FAT directory entries into what a directory walk shows: a name with its deleted state,
 * and date and time texts. EntryDisplayName ties the name helpers together: it decodes the short
 * name, drops the entry if that name is garbage, then looks backwards through the sectors for a
 * long name and picks one of the two. Names travel as bytes or UTF-16 units until they are
 * converted to UTF-8, and the validity test runs on the converted long name. The date and time
 * formatters stand apart and work on the packed value alone. No state is kept between calls; disk
 * reads happen only while a long name is being collected.
 */
#include "fat/dir_entry.h"

#include <cstring>
#include <vector>

#include "base/text.h"
#include "disk/sector_reader.h"
#include "session/session.h"

namespace salvora {

namespace {
// A first name byte 0x05 stands for 0xE5, which would read as deleted.
constexpr std::uint8_t kE5Stand = 0x05;

// Only ASCII letters change case: bytes 128-255 are an OEM code page.
char ShownCase(std::uint8_t b, bool lower) {
    if (lower && b >= 'A' && b <= 'Z') b = static_cast<std::uint8_t>(b - 'A' + 'a');
    return static_cast<char>(b);
}
}  // namespace

// Blanks are padding and are dropped, and the dot is written only when the extension's first byte
// is not blank. With both case flags set, "README  " and "TXT" give "readme.txt".
ShortName DecodeShortName(const FatDirEntry& entry) {
    ShortName out;
    const bool lowerBase = (entry.caseFlags & kLowerBase) != 0;
    const bool lowerExt = (entry.caseFlags & kLowerExt) != 0;
    for (std::uint8_t b : entry.name)
        if (b != ' ') out.text.push_back(ShownCase(b, lowerBase));
    for (std::size_t i = 0; i < entry.ext.size(); ++i) {
        if (entry.ext[i] == ' ') continue;
        if (i == 0) out.text.push_back('.');
        out.text.push_back(ShownCase(entry.ext[i], lowerExt));
    }
    if (!out.text.empty() && static_cast<std::uint8_t>(out.text[0]) == kDeletedMark) {
        out.text[0] = '_';
        out.deleted = true;
    } else if (entry.name[0] == kE5Stand) {
        out.text[0] = static_cast<char>(kDeletedMark);
    }
    return out;
}

// Rotates the 8-bit sum right by one, then adds the next byte modulo 256: a sum of 0x01 followed
// by 0x41 gives 0x80 + 0x00 + 0x41 = 0xC1. It runs over the raw bytes, padding blanks included, so
// it must be given the entry and not the decoded text.
std::uint8_t ShortNameChecksum(const FatDirEntry& entry) {
    std::uint8_t sum = 0;
    auto add = [&sum](std::uint8_t b) { sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + b); };
    for (std::uint8_t b : entry.name) add(b);
    for (std::uint8_t b : entry.ext) add(b);
    return sum;
}

namespace {
// Indexed by the OEM byte minus 0x80, so the order is fixed: byte 0x80 reads entry 0, U+00C7.
constexpr std::array<std::uint16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
}  // namespace

std::string OemToUtf8(std::string_view oem) {
    std::string out;
    out.reserve(oem.size() * 2);
    for (char c : oem) {
        // The unsigned cast matters where char is signed: without it a high byte would be
        // negative, pass as ASCII and be copied unconverted.
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x80) out.push_back(c);
        else AppendUtf8(out, kCp437High[b - 0x80]);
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
    // The strict conversion failed, so the text is rebuilt from nothing, unit by unit.
    out.clear();
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        // A proper pair is still joined into one character: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = 0x1F600. The length check keeps a high surrogate in last place from reading
        // past the end.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u));
            ++i;
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

}  // namespace

// The pieces of a long name lie in reverse, the first 13 units directly in front of the short
// entry. Walking backwards therefore appends them in reading order.
LongName ReadLongName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                      std::uint64_t sectorNumber, std::optional<std::span<const std::uint64_t>> before) {
    LongName result;
    SectorBytes local{};
    // A shorter span leaves the rest of the copy zero, and a zero attribute byte ends the walk
    // like any entry that is not a long-name one.
    std::memcpy(local.data(), sector.data(), std::min(sector.size(), local.size()));
    std::vector<std::uint16_t> units;
    units.reserve(kMaxLongNameUnits);

    // Rounds down to an entry boundary and caps at 480, the last entry of a sector: 70 becomes 64,
    // 500 becomes 480.
    std::ptrdiff_t p = static_cast<std::ptrdiff_t>(std::min<std::size_t>(entryOffset, 480) & ~std::size_t(31));
    std::uint64_t stepsBack = 0;
    unsigned sequence = 1;
    bool terminated = false;
    bool checksumAgrees = true;
    for (;;) {
        // Bounds the walk on garbage. Each pass that goes on adds 13 units, so 19 entries (247)
        // may continue and 20 (260) stop here; 260 then fails the caller's 255-unit limit.
        if (units.size() > 255) break;
        p -= static_cast<std::ptrdiff_t>(kDirEntrySize);
        // The name goes on in the sector before. When a list is given it alone decides, and
        // running past its end leaves zeros, not a neighbour on the disk. Without a list, the
        // comparison keeps the subtraction from wrapping below sector 0.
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
            // No unit yet means there is no long name here. After whole pieces, the name simply
            // ends where the long-name entries do.
            if (units.empty() || units.size() % 13 != 0) return LongName{};
            break;
        }
        const std::uint8_t checksum = e.u8(13);
        if (sequence == 1) result.checksum = checksum;
        else if (result.checksum != checksum) checksumAgrees = false;
        for (std::size_t off : kLongNameUnitOffsets) {
            std::uint16_t u = e.u16(off);
            // Units behind the terminator are filler and must not reach the name. This break
            // leaves only the inner loop; the flag ends the outer one.
            if (u == 0) {
                terminated = true;
                break;
            }
            units.push_back(u);
        }
        if (terminated) break;
        // A name that fills its entries exactly has no terminator, so the last piece is known by
        // 0x40 plus its number: 0x42 for 26 units. Other values are not rejected, so pieces whose
        // first byte was overwritten on deletion are still collected.
        if (e.u8(0) == 0x40 + sequence) break;
        ++sequence;
    }
    result.found = true;
    result.text = DecodeUnits(units);
    result.units = units.size();
    if (!checksumAgrees) result.checksum.reset();
    return result;
}

namespace {
// DEL and the C1 controls U+0080-U+009F (C2 80 - C2 9F in UTF-8).
bool HoldsDelOrC1(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b == 0x7F) return true;
        // Relies on the caller having checked for well-formed UTF-8 first, so the byte after C2 is
        // at least 80. C2 A9 is a printable character and passes.
        if (b == 0xC2 && i + 1 < text.size() && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) return true;
    }
    return false;
}

// Everything of the name test but the bytes 128-255.
bool NameCharactersValid(std::string_view text, bool allowHighBytes) {
    if (text.empty() || text == "." || text == "..") return false;
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (b >= 1 && b <= 31) return false;
        switch (b) {
            // In order: double quote, backslash, slash, question mark, asterisk, less-than,
            // greater-than and vertical bar.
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
    return NameCharactersValid(text, true) && IsWellFormedUtf8(text) && !HoldsDelOrC1(text);
}

const std::array<const char*, 14> MonthNames = {"Err", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "Err"};

// The month field of a FAT date has four bits, so 14 and 15 can arrive here and would index past
// the table.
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
    // The clamp above keeps this remainder from being negative; cast to unsigned, a negative one
    // would become a huge hour.
    std::int64_t rem = secs % 86400;
    CivilTime t{};
    t.hour = static_cast<unsigned>(rem / 3600);
    t.minute = static_cast<unsigned>(rem / 60 % 60);
    t.second = static_cast<unsigned>(rem % 60);
    // Days from 1601-01-01 to 1970-01-01, then the civil-from-days algorithm.
    std::int64_t z = days - 134774 + 719468;
    // Days are counted from 1 March of year 0 in eras of 400 years, so a leap day falls at the end
    // of its year. FILETIME 0 gives z = 584694, era 4 and doe 306.
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0. Day 306 of the year gives mp 10, day 306 - 306 + 1 = 1 and
    // month 1; January and February belong to the next calendar year, so 1600 becomes 1601.
    std::int64_t mp = (5 * doy + 2) / 153;
    t.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    t.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    t.year = y + (t.month <= 2 ? 1 : 0);
    return t;
}
}  // namespace

// Day in bits 0-4, month in bits 5-8, years since 1980 above: 0x2E63 gives 03-Mar-2003. Fields are
// not checked beyond the month name, so 0 gives 00-Err-1980.
std::string FormatFatDate(std::uint16_t date) {
    unsigned day = date & 0x1F;
    unsigned month = (date >> 5) & 0x0F;
    unsigned year = 1980 + (date >> 9);
    return TwoDigits(day) + "-" + MonthName(month) + "-" + std::to_string(year);
}

// Hours in the top five bits, minutes in the next six: 0x48A0 gives 09:05. The low five bits, the
// seconds, are left out.
std::string FormatFatTime(std::uint16_t time) {
    return TwoDigits(time >> 11) + ":" + TwoDigits((time >> 5) & 0x3F);
}

// No time zone is applied; the date is that of the stored UTC value, and 0 or less gives
// 1-Jan-1601.
std::string FormatNtfsDate(std::int64_t fileTime) {
    CivilTime t = FromFileTime(fileTime);
    return std::to_string(t.day) + "-" + MonthName(t.month) + "-" + std::to_string(t.year);
}

std::string FormatNtfsTime(std::int64_t fileTime) {
    CivilTime t = FromFileTime(fileTime);
    return std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" + std::to_string(t.second);
}

EntryNames EntryDisplayName(Session& session, std::span<const std::uint8_t> sector, std::size_t entryOffset,
                            std::uint64_t sectorNumber, const FatDirEntry& entry,
                            std::optional<std::span<const std::uint64_t>> before) {
    EntryNames out;
    ShortName shortName = DecodeShortName(entry);
    out.deleted = shortName.deleted;
    // The short name still screens out garbage; only its OEM letters wait
    // for the long name.
    if (!NameCharactersValid(shortName.text, true)) return out;
    LongName longName = ReadLongName(session, sector, entryOffset, sectorNumber, before);
    // An empty long name (a terminator in its first place) names nothing:
    // the short name stays.
    if (longName.found && !longName.text.empty()) {
        // The limit counts UTF-16 units, not bytes of text, since one unit can take three bytes in
        // UTF-8.
        if (longName.units <= kMaxValidLongNameUnits && IsValidEntryName(longName.text, EntryNameKind::Long)) {
            out.shown = true;
            out.name = std::move(longName.text);
            return out;
        }
        // A long name no file system would write: the entry keeps its short
        // name, which its own data was stored under. OEM letters in it are
        // taken only when the long name was made for this very entry.
        if (IsValidEntryName(shortName.text, EntryNameKind::Short)) {
            out.name = std::move(shortName.text);
        } else if (longName.checksum == ShortNameChecksum(entry)) {
            out.name = OemToUtf8(shortName.text);
        } else {
            return out;
        }
        out.shown = true;
        out.invalidLongName = WellFormedUtf8(longName.text);
        return out;
    }
    // With no long name to vouch for it, the short name must now pass the strict ASCII test that
    // was put off above.
    if (!IsValidEntryName(shortName.text, EntryNameKind::Short)) return out;
    out.shown = true;
    out.name = std::move(shortName.text);
    return out;
}

}  // namespace salvora
