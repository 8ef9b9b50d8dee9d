// One reset of the core's process-wide state for test fixtures: every unit's state as at start,
// no hooks, no cancel request. Header only, as it needs the whole core: for the tests that link
// the search library; the window tests add their own units' resets (tests/ui/qt_fixture.h).
#pragma once

#include "compare/contentcompare.h"
#include "compare/namecompare.h"
#include "filter/filter.h"
#include "image/decode.h"
#include "image/imagecompare.h"
#include "lang/multilingua.h"
#include "lang/sections.h"
#include "platform/trash.h"
#include "search/filesearch.h"
#include "search/passes.h"
#include "search/results.h"
#include "search/runcache.h"
#include "search/searchsession.h"
#include "search/selection.h"
#include "util/basics.h"
#include "util/runcontrol.h"

namespace vellamor::testing {

inline void ResetProcessState() {
  ResetRunControl(); // first: the hooks of a test may point at its locals
  ResetSearchSession();
  ResetFileSearch();
  ResetPasses();
  ResetRunCache();
  ResetResults();
  ResetSelection();
  ResetImageCompare();
  ResetGdiPlus();
  ResetCompareBuffers();
  ResetNameCompareBuffers();
  ResetFilter();
  ResetMultiLingua();
  ResetSections();
  ResetTrash();
  ResetBasics();
}

} // namespace vellamor::testing
