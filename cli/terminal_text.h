#pragma once
// Texts from a disk, a recovery log or the command line, made harmless for a
// terminal: no control character (C0, DEL, C1) and no byte outside
// well-formed UTF-8 reaches it, so a name can neither move the cursor,
// recolour, retitle or clear the screen, nor break a listing's lines.
#include <streambuf>
#include <string>
#include <string_view>

namespace salvora {

// Each control character, and each byte that starts no well-formed UTF-8
// sequence, becomes '?'.
std::string TerminalText(std::string_view text);

// Writes through to another stream buffer with the same filter, letting the
// output's own line structure ('\n', '\t') pass. It keeps no buffer of its
// own beyond a sequence cut between two writes, so its output keeps its
// place among writes made to the target directly.
class TerminalFilterBuf : public std::streambuf {
public:
    explicit TerminalFilterBuf(std::streambuf* target) : target_(target) {}
    ~TerminalFilterBuf() override;
    TerminalFilterBuf(const TerminalFilterBuf&) = delete;
    TerminalFilterBuf& operator=(const TerminalFilterBuf&) = delete;

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool Write(std::string_view bytes, bool final);
    std::streambuf* target_;
    std::string pending_;  // the start of a UTF-8 sequence that the next write may end
    std::string joined_;   // pending_ and the bytes that follow it
    std::string out_;
};

}  // namespace salvora
