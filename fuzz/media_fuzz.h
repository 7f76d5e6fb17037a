#pragma once
// The shared body of the fuzz targets of the picture, video, audio and
// document parsers. Input: u8 budget (0: none; else that many KiB of work),
// u32 hint (bytes to the next header), then the file's bytes as the range.
// An answer never reaches past the range, and a parse never asks for more
// work than its budget.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_disk.h"
#include "raw/media_extent.h"

#define SALVORA_MEDIA_FUZZ(parser)                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {            \
        salvora::fuzz::InputReader in(data, size);                                                  \
        const std::uint8_t budget = in.U8();                                                        \
        const std::uint32_t hint = in.U32();                                                        \
        const auto bytes = in.Rest();                                                               \
        salvora::ExtentSource src = salvora::ExtentSource::OfBytes(bytes);                          \
        if (budget) src.budget = std::uint64_t(budget) << 10;                                       \
        src.hint = hint <= bytes.size() ? hint : 0;                                                 \
        if (auto e = salvora::parser(src); e && e->length > bytes.size()) __builtin_trap();         \
        if (src.spent > src.budget) __builtin_trap();                                               \
        return 0;                                                                                   \
    }
