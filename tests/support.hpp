// The helpers tests share live under tests/support/; this keeps the older
// include working.
#pragma once

#include "tests/support/files.hpp"
#include "tests/support/loop.hpp"
#include "tests/support/view.hpp"
