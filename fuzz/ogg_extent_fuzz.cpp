// The end of a file found by walking Ogg pages with their CRCs.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseOggExtent)
