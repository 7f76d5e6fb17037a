// The end of a file found by walking Matroska EBML header and segment children.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseMatroskaExtent)
