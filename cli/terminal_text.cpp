#include "cli/terminal_text.h"

#include <cstdint>

#include "base/text.h"

namespace salvora {
namespace {

bool IsControl(std::uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

// Whether s[i...] is the start of a sequence that more bytes could end.
bool CutSequence(std::string_view s, std::size_t i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    const std::size_t need = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (need == 0 || s.size() - i >= need) return false;
    for (std::size_t k = i + 1; k < s.size(); ++k)
        if ((static_cast<std::uint8_t>(s[k]) & 0xC0) != 0x80) return false;
    return true;
}

// Filters s into out; returns how many bytes were taken (all when final,
// else all but a cut sequence at the end).
std::size_t Filter(std::string_view s, bool keepLines, bool final, std::string& out) {
    std::size_t i = 0;
    std::uint32_t cp = 0;
    while (i < s.size()) {
        // Printable ASCII, the bulk of any listing, goes in runs.
        std::size_t run = i;
        while (run < s.size() && ((s[run] >= 0x20 && s[run] < 0x7F) || (keepLines && (s[run] == '\n' || s[run] == '\t'))))
            ++run;
        if (run > i) {
            out.append(s, i, run - i);
            i = run;
            continue;
        }
        const std::size_t n = Utf8SequenceAt(s, i, cp);
        if (n == 0) {
            if (!final && CutSequence(s, i)) break;
            out += '?';
            ++i;
            continue;
        }
        if (IsControl(cp) && !(keepLines && (cp == '\n' || cp == '\t')))
            out += '?';
        else
            out.append(s, i, n);
        i += n;
    }
    return i;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    Filter(text, false, true, out);
    return out;
}

TerminalFilterBuf::~TerminalFilterBuf() {
    if (!pending_.empty()) Write({}, true);
}

bool TerminalFilterBuf::Write(std::string_view bytes, bool final) {
    std::string_view s = bytes;
    if (!pending_.empty()) {
        pending_.append(bytes);
        joined_.swap(pending_);
        pending_.clear();
        s = joined_;
    }
    // Listings write many short pieces: the buffers keep their room.
    out_.clear();
    const std::size_t taken = Filter(s, true, final, out_);
    pending_.assign(s.substr(taken));
    const auto size = static_cast<std::streamsize>(out_.size());
    return target_->sputn(out_.data(), size) == size;
}

TerminalFilterBuf::int_type TerminalFilterBuf::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return Write(std::string_view(&c, 1), false) ? ch : traits_type::eof();
}

std::streamsize TerminalFilterBuf::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    return Write(std::string_view(s, static_cast<std::size_t>(n)), false) ? n : 0;
}

int TerminalFilterBuf::sync() { return target_->pubsync(); }

}  // namespace salvora
