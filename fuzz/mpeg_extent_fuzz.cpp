// The end of a file found by walking MPEG program stream packs and transport stream packets.
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseMpegExtent)
