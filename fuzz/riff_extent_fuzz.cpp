// The end of a file found by walking RIFF (WebP, AVI, WAV) chunks and AVIX extensions.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseRiffExtent)
