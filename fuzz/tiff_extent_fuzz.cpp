// The end of a file found by walking TIFF IFDs, strips, tiles and sub-IFDs.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseTiffExtent)
