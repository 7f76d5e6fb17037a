/*
 * Converts between raw cell or name bytes and text: wrapping decimal numbers, bounded copies,
 * UTF-8 and UTF-16 decoding, and wording for sizes and times. One parser serves both integer
 * widths, and one sequence decoder serves both the UTF-8 check and the repair. The UTF-16 path and
 * the repair write through the same encoder and put U+FFFD where input is malformed. The functions
 * keep no state between calls, and bad input yields a fallback value or a false result, not an
 * exception of their own.
 */
#include "base/text.h"

#include <cstdio>

#include <vector>

namespace salvora {

namespace {
// Returns the magnitude and reports the sign apart, leaving the caller to negate. U must be
// unsigned so that overflow wraps instead of being undefined. Text without digits gives 0, and
// "12ab" gives 12.
template <typename U>
U ParseWrapping(std::string_view text, bool& negative) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    U value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = static_cast<U>(value * 10u + static_cast<U>(text[i] - '0'));
    return value;
}
}  // namespace

std::int32_t DecimalToInt32(std::string_view text) {
    bool negative = false;
    std::uint32_t v = ParseWrapping<std::uint32_t>(text, negative);
    // Negating while unsigned wraps cleanly: "-1" becomes 4294967295, the same pattern that
    // "4294967295" gives, and both read as -1.
    if (negative) v = static_cast<std::uint32_t>(0u - v);
    return static_cast<std::int32_t>(v);
}

std::int64_t DecimalToInt64(std::string_view text) {
    bool negative = false;
    std::uint64_t v = ParseWrapping<std::uint64_t>(text, negative);
    if (negative) v = 0u - v;
    return static_cast<std::int64_t>(v);
}

std::string CutToBuffer(std::string_view text, std::size_t bufferSize) {
    // Without this, bufferSize - 1 would wrap to the largest size and the cut would keep the whole
    // text.
    if (bufferSize == 0) return {};
    if (text.size() < bufferSize) return std::string(text);
    return std::string(text.substr(0, bufferSize - 1));
}

std::string CutToBufferUtf8(std::string_view text, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    if (text.size() < bufferSize) return std::string(text);
    // text[n] is the first byte left out, and it exists because the text is at least bufferSize
    // long. For "a" followed by C3 A9 and a buffer of 3, n goes from 2 to 1 and only "a" is kept.
    std::size_t n = bufferSize - 1;
    // Step back over continuation bytes to the start of the cut sequence.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    return std::string(text.substr(0, n));
}

// Does not check cp: callers must pass no surrogate and nothing above 0x10FFFF. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// The lead byte fixes the length and the first bits, and each continuation byte adds six more. cp
// may hold a partial value after a return of 0, so use it only when the length is not 0.
std::size_t Utf8SequenceAt(std::string_view s, std::size_t i, std::uint32_t& cp) {
    if (i >= s.size()) return 0;
    const auto b = static_cast<std::uint8_t>(s[i]);
    std::size_t len;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (s.size() - i < len) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const auto c = static_cast<std::uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Three- and four-byte overlong forms can't be told from the lead byte alone, so the finished
    // value is checked against the least its length is for.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    return len;
}

bool IsWellFormedUtf8(std::string_view s) {
    std::uint32_t cp = 0;
    for (std::size_t i = 0, n; i < s.size(); i += n)
        if ((n = Utf8SequenceAt(s, i, cp)) == 0) return false;
    return true;
}

std::string WellFormedUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::uint32_t cp = 0;
    for (std::size_t i = 0; i < s.size();) {
        if (const std::size_t n = Utf8SequenceAt(s, i, cp)) {
            out.append(s, i, n);
            i += n;
        } else {
            AppendUtf8(out, 0xFFFD);
            // Only one byte is skipped, so a valid sequence right after a bad byte is still found.
            // A lone E2 82 gives two U+FFFD, and the result can outgrow the input.
            ++i;
        }
    }
    return out;
}

// Appends to out without clearing it, and carries on after an unpaired surrogate, so the text is
// complete even when the result is false.
bool Utf16ToUtf8(std::span<const std::uint16_t> units, std::string& out) {
    bool ok = true;
    for (std::size_t i = 0; i < units.size(); ++i) {
        std::uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                // Each half carries ten bits above 0x10000: D83D DE00 gives 0x10000 + 0xF400 +
                // 0x200 = 0x1F600.
                std::uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                AppendUtf8(out, cp);
                ++i;
                continue;
            }
            // Only the high half is consumed here; the unit after it is decoded on its own in the
            // next round.
            ok = false;
            AppendUtf8(out, 0xFFFD);
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            ok = false;
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return ok;
}

bool Utf16LeBytesToUtf8(std::span<const std::uint8_t> bytes, std::string& out) {
    std::vector<std::uint16_t> units;
    units.reserve(bytes.size() / 2);
    // Testing i + 1 leaves out an odd last byte and keeps the read of the high byte in range.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<std::uint16_t>(bytes[i] | (bytes[i + 1] << 8)));
    return Utf16ToUtf8(units, out);
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    // Plain range tests keep the result independent of the locale and leave UTF-8 bytes above 0x7F
    // alone.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string AsciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool EndsWith(std::string_view s, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap for a suffix longer than s.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string ByteCountText(std::uint64_t bytes) {
    if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stops at EB, the last unit; 64 bits hold less than 16 of them. 1536 bytes show as "1.5 KB",
    // and from 10 up the decimal is dropped.
    while (value >= 1024.0 && unit < 5) {
        value /= 1024.0;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, value < 10 ? "%.1f %s" : "%.0f %s", value, units[unit]);
    return text;
}

// Hours appear only from 3600 seconds: 90 gives "01:30" and 3723 gives "1:02:03". Negative
// durations count as zero.
std::string ClockText(std::int64_t seconds) {
    if (seconds < 0) seconds = 0;
    char text[40];
    const long long s = seconds;
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
    return text;
}

std::string ProgressTimesText(std::int64_t elapsedMs, int percent) {
    if (elapsedMs < 0) elapsedMs = 0;
    std::string text = ClockText(elapsedMs / 1000) + " elapsed";
    if (percent >= kTimeLeftFromPercent && percent < 100) {
        // Within 64 bits for any run shorter than a thousand years.
        const std::int64_t leftMs = elapsedMs / percent * (100 - percent) + elapsedMs % percent * (100 - percent) / percent;
        text += ", " + ClockText(leftMs / 1000) + " left";
    }
    return text;
}

std::string NumberedName(std::string_view name, unsigned n, std::size_t maxBytes) {
    std::string_view stem = name, ext;
    const std::size_t dot = name.rfind('.');
    // The last dot starts an extension only if it isn't the first character and the extension, dot
    // included, is at most 16 bytes. Otherwise the whole name is the stem.
    if (dot != std::string_view::npos && dot > 0 && name.size() - dot <= 16) {
        stem = name.substr(0, dot);
        ext = name.substr(dot);
    }
    const std::string mark = " (" + std::to_string(n) + ")";
    const std::size_t fixed = mark.size() + ext.size();
    std::size_t keep = stem.size();
    if (keep + fixed > maxBytes) {
        // Only the stem gives way; the mark and extension stay whole. "budget.csv" as copy 2
        // within 12 bytes has 8 fixed, so 4 of the stem remain: "budg (2).csv".
        keep = maxBytes > fixed ? maxBytes - fixed : 0;
        // Back to the start of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
    }
    std::string out(stem.substr(0, keep));
    out += mark;
    out += ext;
    return out;
}

}  // namespace salvora
