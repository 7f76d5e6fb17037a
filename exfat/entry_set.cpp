/*
 * Turns raw 32-byte directory entries into an ExfatEntrySet. DecodeExfatEntrySet checks the shape
 * of the set, then its checksum through ExfatSetChecksum, and only then fills in times, sizes and
 * name; a refused set gives no partial result. StampAt copies timestamp fields unchecked, and
 * Valid() and FileTime() judge and convert them when asked. The name is gathered as UTF-16 units
 * before ExfatNameText makes UTF-8 of it. Nothing is kept between calls.
 */
#include "exfat/entry_set.h"

namespace salvora {

namespace {

// Days from 1601-01-01 to the civil date (proleptic Gregorian).
std::int64_t DaysSince1601(int year, int month, int day) {
    // January and February count to the year before, so a leap day is the last day of its year:
    // 2000-02-29 gives y 1999, mp 11 and doy 365.
    const int y = year - (month <= 2);
    // The division rounds toward zero, so y must not be negative; packed years start at 1980.
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = (month + 9) % 12;
    // The first term is the days before month mp, counted from March: 0 for March, 31 for April,
    // 61 for May.
    const int doy = (153 * mp + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const std::int64_t fromEpoch0 = std::int64_t(era) * 146097 + doe;  // days since 0000-03-01
    return fromEpoch0 - 584694;                                        // 1601-01-01 is day 584694
}

// A packed year can reach 2107, so the century rule matters: 2100 has no 29 February.
bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Takes a code point up to U+10FFFF that is no surrogate, which ExfatNameText sees to; U+00E9
// becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

ExfatTimestamp StampAt(const LeView& e, std::size_t packedAt, std::size_t tenMsAt, std::size_t offsetAt) {
    ExfatTimestamp t;
    t.packed = e.u32(packedAt);
    // A tenMsAt of 0 means the entry has no such field, as for the accessed time.
    t.tenMs = tenMsAt ? e.u8(tenMsAt) : 0;
    t.utcOffset = e.u8(offsetAt);
    return t;
}

}  // namespace

std::optional<int> ExfatTimestamp::UtcOffsetMinutes() const {
    if (!(utcOffset & 0x80)) return std::nullopt;
    // Bit 6 is the sign of a seven-bit two's complement number: 0xF0 gives 112 - 128 = -16
    // quarters, or -240 minutes.
    const int quarters = (utcOffset & 0x40) ? int(utcOffset & 0x7F) - 128 : int(utcOffset & 0x7F);
    return quarters * 15;
}

bool ExfatTimestamp::Valid() const {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int m = Month(), d = Day();
    // Month() can give 0 to 15, so it is checked before it indexes kDays.
    if (m < 1 || m > 12 || d < 1) return false;
    if (d > kDays[m - 1] + (m == 2 && LeapYear(Year()))) return false;
    // The raw two-second field is tested because Second() also counts tenMs; the largest pair, 29
    // and 199, gives second 59.
    return Hour() <= 23 && Minute() <= 59 && (packed & 0x1F) <= 29 && tenMs <= 199;
}

std::int64_t ExfatTimestamp::FileTime() const {
    if (!Valid()) return 0;
    std::int64_t seconds = DaysSince1601(Year(), Month(), Day()) * 86400 + Hour() * 3600 + Minute() * 60 + Second();
    // Offsets are east of UTC and so are taken away: 12:00 at +60 minutes is 11:00 UTC.
    if (auto offset = UtcOffsetMinutes()) seconds -= std::int64_t(*offset) * 60;
    return seconds * 10'000'000 + std::int64_t(Millisecond()) * 10'000;
}

// Checks no bounds itself: the caller makes sure that all `count` entries lie within `entries`.
std::uint16_t ExfatSetChecksum(const LeView& entries, std::size_t at, std::size_t count, bool asInUse) {
    std::uint16_t sum = 0;
    const std::size_t bytes = count * kExfatEntryBytes;
    for (std::size_t i = 0; i < bytes; ++i) {
        // The index runs over the whole set, so bytes 2 and 3 are left out of the file entry only.
        if (i == 2 || i == 3) continue;
        std::uint8_t b = entries.u8(at + i);
        if (asInUse && i % kExfatEntryBytes == 0) b |= kExfatInUse;
        // Rotates right by one bit, then adds the byte and drops any carry: a sum of 0x0085 and a
        // byte of 2 give 0x8000 + 0x42 + 2 = 0x8044.
        sum = std::uint16_t(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    return sum;
}

std::string ExfatNameText(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == 0) {
            AppendUtf8(out, 0xFFFD);
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600; the low half is
            // then stepped over.
            AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(units[i + 1]) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

std::optional<ExfatEntrySet> DecodeExfatEntrySet(const LeView& v, std::size_t at, const ExfatSetRules& rules,
                                                 ExfatSetFault* fault) {
    auto fail = [&](ExfatSetFault f) -> std::optional<ExfatEntrySet> {
        if (fault) *fault = f;
        return std::nullopt;
    };
    if (!v.has(at, kExfatEntryBytes)) return fail(ExfatSetFault::Truncated);
    const std::uint8_t type = v.u8(at);
    // The in-use bit is masked out on both sides, so 0x85 and 0x05 both pass.
    if ((type & ~kExfatInUse) != (kExfatFileEntry & ~kExfatInUse)) return fail(ExfatSetFault::NotAFile);
    const bool live = type & kExfatInUse;
    if (live ? !rules.takeLive : !rules.takeDeleted) return fail(ExfatSetFault::NotTaken);
    const std::size_t secondaries = v.u8(at + 1);
    if (secondaries == 0) return fail(ExfatSetFault::NoStream);
    const std::size_t count = secondaries + 1;
    // The whole set must be present before the reads below, which rely on this check alone; a
    // one-byte secondary count keeps it to 256 entries.
    if (!v.has(at, count * kExfatEntryBytes)) return fail(ExfatSetFault::Truncated);

    // Every secondary entry must carry the file entry's in-use state.
    for (std::size_t i = 1; i < count; ++i) {
        const std::uint8_t t = v.u8(at + i * kExfatEntryBytes);
        if (!(t & kExfatSecondary)) return fail(ExfatSetFault::NotSecondary);
        if (bool(t & kExfatInUse) != live) return fail(ExfatSetFault::Mixed);
    }
    const std::size_t stream = at + kExfatEntryBytes;
    if ((v.u8(stream) | kExfatInUse) != kExfatStreamEntry) return fail(ExfatSetFault::NoStream);

    ExfatEntrySet s;
    s.entryCount = count;
    s.deleted = !live;
    s.storedChecksum = v.u16(at + 2);
    s.checksum = ExfatSetChecksum(v, at, count, !live);
    // Where the rules let a mismatch pass, both sums stay in the result, so the caller can still
    // ask ChecksumHolds().
    if (!s.ChecksumHolds() && (live ? rules.liveNeedChecksum : rules.deletedNeedChecksum))
        return fail(ExfatSetFault::Checksum);

    s.attributes = v.u16(at + 4);
    s.created = StampAt(v, at + 8, at + 20, at + 22);
    s.modified = StampAt(v, at + 12, at + 21, at + 23);
    s.accessed = StampAt(v, at + 16, 0, at + 24);
    s.streamFlags = v.u8(stream + 1);
    s.nameLength = v.u8(stream + 3);
    s.nameHash = v.u16(stream + 4);
    s.validDataLength = v.u64(stream + 8);
    s.firstCluster = v.u32(stream + 20);
    s.dataLength = v.u64(stream + 24);

    // The name entries follow the stream extension; other benign entries
    // (vendor extensions) come after them and are passed over.
    const std::size_t want = s.nameLength ? s.nameLength : kExfatMaxNameUnits;
    bool ended = false;
    for (std::size_t i = 2; i < count; ++i) {
        const std::size_t e = at + i * kExfatEntryBytes;
        const std::uint8_t t = v.u8(e) | kExfatInUse;
        if (t != kExfatNameEntry) {
            if (!(t & kExfatBenign)) return fail(ExfatSetFault::UnknownCritical);
            ended = true;  // names come first; a name entry after a benign one is not read
            continue;
        }
        if (ended) continue;
        // Units past the stored length are ignored: a length of 20 takes 15 units from the first
        // name entry and 5 from the second.
        for (std::size_t k = 0; k < kExfatNameUnitsPerEntry && s.nameUnits.size() < want; ++k) {
            const char16_t unit = v.u16(e + 2 + 2 * k);
            if (s.nameLength == 0 && unit == 0) {
                ended = true;
                break;
            }
            s.nameUnits.push_back(unit);
        }
    }
    s.nameShort = s.nameLength == 0 || s.nameUnits.size() < s.nameLength;
    s.name = ExfatNameText(s.nameUnits);
    if (fault) *fault = ExfatSetFault::None;
    return s;
}

}  // namespace salvora
