// transitional: the former grab bag, now only the headers it was split into,
// so includes not yet converted keep building. Include the one you need.
#pragma once

#include "entry_queue.h"
#include "paths.h"
#include "percent.h"
#include "seen_list.h"
#include "text_readers.h"
#include "version_resource.h"
