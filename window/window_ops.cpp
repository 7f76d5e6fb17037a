#include "window/window_ops.h"

#include "base/text.h"

namespace salvora {

std::uint32_t WindowOps::GetNumber(int id, bool* ok) {
    std::string text = GetText(id);
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool digits = i < text.size() && text[i] >= '0' && text[i] <= '9';
    if (ok) *ok = digits;
    return digits ? DecimalToUInt32(text) : 0;
}

}  // namespace salvora
