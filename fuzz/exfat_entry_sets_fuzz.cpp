// exFAT directory bytes: every entry set the decoder takes from them under
// the rules the input picks, the score a sweep gives them, the volume's own
// entries (bitmap, up-case table, label), and the up-case table expanded
// from the same bytes.
// Input: u8 rules (bit 0 take live sets, bit 1 take deleted ones, bit 2 live
// ones need their checksum, bit 3 deleted ones need theirs), then the entries.
#include <cstddef>
#include <cstdint>
#include <string>

#include "exfat/entry_set.h"
#include "exfat/volume_entries.h"
#include "exfat/volume_search.h"
#include "fuzz/fuzz_disk.h"

using namespace salvora;
using namespace salvora::fuzz;

namespace {

// Well-formed UTF-8 without a 0 byte: what every name must be.
bool CleanUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (c == 0 || n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += n;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    InputReader in(data, size);
    const std::uint8_t flags = in.U8();
    const auto bytes = in.Rest();
    ExfatSetRules rules;
    rules.takeLive = flags & 1;
    rules.takeDeleted = flags & 2;
    rules.liveNeedChecksum = flags & 4;
    rules.deletedNeedChecksum = flags & 8;
    const LeView v(bytes);
    for (std::size_t at = 0; at + kExfatEntryBytes <= bytes.size(); at += kExfatEntryBytes) {
        if (auto set = DecodeExfatEntrySet(v, at, rules)) {
            if (set->entryCount < 2 || set->entryCount > 256) __builtin_trap();
            if (at + set->entryCount * kExfatEntryBytes > bytes.size()) __builtin_trap();
            if (set->nameUnits.size() > kExfatMaxNameUnits) __builtin_trap();
            if (!CleanUtf8(set->name)) __builtin_trap();
            const bool needed = set->deleted ? rules.deletedNeedChecksum : rules.liveNeedChecksum;
            if (needed && !set->ChecksumHolds()) __builtin_trap();
            set->modified.FileTime();
            set->created.UtcOffsetMinutes();
        }
        DecodeExfatBitmapEntry(v, at);
        DecodeExfatUpcaseEntry(v, at);
        if (auto label = DecodeExfatLabelEntry(v, at))
            if (!CleanUtf8(*label)) __builtin_trap();
    }
    std::size_t sets = 0;
    const ExfatDirectoryScore score = ScoreExfatDirectory(bytes, [&](const ExfatEntrySet& s, std::size_t at) {
        ++sets;
        if (!s.ChecksumHolds() || at % kExfatEntryBytes) __builtin_trap();
    });
    if (sets != score.liveSets + score.deletedSets) __builtin_trap();
    IsExfatFatStart(bytes);
    const auto upcase = ExfatUpcaseTable::Decode(bytes.first(std::min(bytes.size(), kExfatMaxUpcaseBytes)));
    upcase.NameHash(u"Name.TXT");
    ExfatUpcaseChecksum(bytes);
    return 0;
}
