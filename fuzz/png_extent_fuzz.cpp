// The end of a file found by walking PNG chunks to IEND with their CRCs.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParsePngExtent)
