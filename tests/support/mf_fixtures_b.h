// transitional: tests/faults/neighbour_test.cpp still includes this name;
// removed when it includes multiformat_fixtures.h.
#pragma once

#include "multiformat_fixtures.h"
