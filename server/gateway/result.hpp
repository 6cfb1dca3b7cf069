#pragma once
// The project's result type, reached through one include so its home can move.
#include "../../common/result.hpp"
