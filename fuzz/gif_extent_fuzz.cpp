// The end of a file found by walking GIF blocks and sub-blocks to the trailer.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseGifExtent)
