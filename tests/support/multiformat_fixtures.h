// Builds archives of the default driver's formats for tests, samples and
// benchmarks: one header per format in mf_fixtures/, named as the reader's
// file in drivers/multiformat/formats/. Each builder lays out a well-formed
// archive: the directory as the format keeps it, then the members' data.
#pragma once

#include "mf_fixtures/awf.h"
#include "mf_fixtures/bag.h"
#include "mf_fixtures/bkf.h"
#include "mf_fixtures/box.h"
#include "mf_fixtures/bun.h"
#include "mf_fixtures/dat.h"
#include "mf_fixtures/far.h"
#include "mf_fixtures/hal.h"
#include "mf_fixtures/mtf.h"
#include "mf_fixtures/quake_pak.h"
#include "mf_fixtures/pbo.h"
#include "mf_fixtures/pff.h"
#include "mf_fixtures/pkr.h"
#include "mf_fixtures/pod.h"
#include "mf_fixtures/rfh.h"
#include "mf_fixtures/sni.h"
#include "mf_fixtures/syn.h"
#include "mf_fixtures/quake_wad.h"
#include "mf_fixtures/westwood_pak.h"
#include "mf_fixtures/xcr.h"
#include "mf_fixtures/zfs.h"
