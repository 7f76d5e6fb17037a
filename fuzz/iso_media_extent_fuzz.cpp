// The end of a file found by walking ISO base media boxes (MP4, MOV, HEIC).
#include "fuzz/media_fuzz.h"

SALVORA_MEDIA_FUZZ(ParseIsoMediaExtent)
