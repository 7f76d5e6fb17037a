// The end of a file found by walking RTF groups and binary runs.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseRtfExtent)
