// The tests' name for the shared temporary-directory helper.
#pragma once

#include "platform/core/temp_dir.h"

namespace salvo::test {
using TempDir = salvo::TempDir;
}  // namespace salvo::test
