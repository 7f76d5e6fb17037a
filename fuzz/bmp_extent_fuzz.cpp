// The end of a file found by walking the BMP header's size against its dimensions.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseBmpExtent)
