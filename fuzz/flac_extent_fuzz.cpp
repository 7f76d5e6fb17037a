// The end of a file found by walking FLAC metadata blocks and frames with their CRCs.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseFlacExtent)
