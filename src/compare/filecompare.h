// The file comparison unit as one include: content comparison (identity, head checksum, block
// similarity, size ratio) and name comparison (equal or similar names, file-type groups).
#pragma once

#include "compare/contentcompare.h"
#include "compare/namecompare.h"
