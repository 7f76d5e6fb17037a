// The end of a file found by walking MP3 ID3 tags and MPEG audio frames.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseMp3Extent)
