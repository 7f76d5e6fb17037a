/*
 * Decides whether a file passes a filter made of name patterns, extensions and recoverability
 * states. AddType fills the extension list, replacing a family word by the extensions in the
 * static family table. NamePasses then tests the name against the patterns by WildcardMatch and
 * its extension against the list, while StatePasses tests one bit of the state mask. An empty list
 * or a zero mask sets no condition, and the conditions that are set must hold together.
 */
#include "base/file_filter.h"

#include <algorithm>
#include <array>

namespace salvora {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    // Bytes from 0xF8 up also arrive here and count as stray: 0xFC is not below 0xF0, so the
    // length is 1.
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

struct Family {
    std::string_view name;
    std::vector<std::string_view> extensions;
};

const std::array<Family, 5>& Families() {
    static const std::array<Family, 5> families = {{
        {"pictures", {"jpg", "jpeg", "jpe", "png", "gif", "bmp", "tif", "tiff", "webp", "heic", "heif", "avif", "cr2",
                      "cr3", "nef", "arw", "dng", "orf", "rw2", "raf", "psd", "svg", "ico", "jfif"}},
        {"documents", {"doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf", "rtf", "txt", "odt", "ods", "odp", "csv",
                       "md", "htm", "html", "xml", "json", "epub", "pages", "key", "numbers", "tex", "log"}},
        {"video", {"mp4", "m4v", "mov", "avi", "mkv", "webm", "mpg", "mpeg", "mts", "m2ts", "ts", "3gp", "wmv",
                   "flv", "vob"}},
        {"audio", {"mp3", "wav", "ogg", "oga", "opus", "flac", "m4a", "aac", "wma", "aiff", "aif", "mid", "midi",
                   "amr"}},
        {"archives", {"zip", "rar", "7z", "tar", "gz", "tgz", "bz2", "xz", "zst", "iso", "cab", "lz", "lzma"}},
    }};
    return families;
}

}  // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    // Greedy with one back-track point: the last star seen.
    std::size_t p = 0, n = 0;
    std::size_t starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        // Tested before the literal comparison, so a star in the pattern is a wildcard even where
        // the name holds a star too.
        if (p < pattern.size() && pattern[p] == '*') {
            // The star first takes an empty run; each later mismatch lets it take one byte more.
            // With "*.jpg" and "a.b.jpg", the dot at 1 matches but 'b' is not 'j', so matching
            // resumes after the star at 2 and succeeds from the dot at 3.
            starP = ++p;
            starN = n;
            continue;
        }
        if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            // A sequence cut off at the end of the name counts only the bytes present, so n never
            // passes name.size().
            n += std::min(SequenceLength(static_cast<unsigned char>(name[n])), name.size() - n);
            continue;
        }
        if (p < pattern.size() && Lower(pattern[p]) == Lower(name[n])) {
            ++p;
            ++n;
            continue;
        }
        // Without an earlier star there is no other way to line up pattern and name.
        if (starP == std::string_view::npos) return false;
        p = starP;
        n = ++starN;
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Pattern left over means the name was too short: "a?" against "a" stops at p = 1 of 2 and
    // fails.
    return p == pattern.size();
}

const std::vector<std::string_view>& FamilyExtensions(std::string_view family) {
    static const std::vector<std::string_view> none;
    for (const Family& f : Families())
        if (f.name == family) return f.extensions;
    return none;
}

std::string ExtensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // A leading dot alone starts no extension, nor does a dot at the end: ".profile" and "note."
    // give none, "x.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext(name.substr(dot + 1));
    std::transform(ext.begin(), ext.end(), ext.begin(), Lower);
    return ext;
}

// The result views a literal of the static table, not the local ext, so it stays valid after the
// return.
std::string_view FamilyOf(std::string_view name) {
    const std::string ext = ExtensionOf(name);
    if (ext.empty()) return {};
    for (const Family& f : Families())
        if (std::find(f.extensions.begin(), f.extensions.end(), ext) != f.extensions.end()) return f.name;
    return {};
}

std::optional<StateFilter> ParseStateFilter(std::string_view word) {
    if (word == "whole") return StateFilter::Whole;
    if (word == "partly") return StateFilter::Partly;
    if (word == "overwritten") return StateFilter::Overwritten;
    if (word == "unknown") return StateFilter::Unknown;
    if (word == "live") return StateFilter::Live;
    return std::nullopt;
}

bool FileFilter::AddType(std::string_view word) {
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    if (word.empty()) return false;
    std::string lower(word);
    std::transform(lower.begin(), lower.end(), lower.begin(), Lower);
    const auto& family = FamilyExtensions(lower);
    // An empty list means the word names no family, so it is taken as an extension itself.
    if (!family.empty()) {
        // Adding "jpg" and then "pictures" lists "jpg" twice, which does not change what
        // NamePasses answers.
        for (std::string_view e : family) extensions.emplace_back(e);
    } else {
        extensions.push_back(std::move(lower));
    }
    return true;
}

bool FileFilter::NamePasses(std::string_view name) const {
    if (!names.empty() &&
        std::none_of(names.begin(), names.end(), [&](const std::string& p) { return WildcardMatch(p, name); }))
        return false;
    if (!extensions.empty()) {
        const std::string ext = ExtensionOf(name);
        // Once types are asked for, a name without an extension fails.
        if (ext.empty() || std::find(extensions.begin(), extensions.end(), ext) == extensions.end()) return false;
    }
    return true;
}

bool FileFilter::StatePasses(bool deleted, Recoverability state) const {
    if (states == 0) return true;
    // A file that is not deleted stays Live here, whatever state was passed.
    StateFilter s = StateFilter::Live;
    if (deleted) {
        switch (state) {
            case Recoverability::Whole: s = StateFilter::Whole; break;
            case Recoverability::PartlyOverwritten: s = StateFilter::Partly; break;
            case Recoverability::Overwritten: s = StateFilter::Overwritten; break;
            case Recoverability::Unknown: s = StateFilter::Unknown; break;
        }
    }
    // The enum value is the bit number: Overwritten is 2, so a mask of 4 shifted right by 2 leaves
    // 1 and passes.
    return (states >> static_cast<unsigned>(s)) & 1u;
}

}  // namespace salvora
