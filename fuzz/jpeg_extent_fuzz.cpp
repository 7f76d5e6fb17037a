// The end of a file found by walking JPEG marker segments and entropy-coded data to the EOI.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseJpegExtent)
