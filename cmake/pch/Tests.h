// The tests' precompiled header: the tree's common headers and GoogleTest.
#pragma once

#include "Common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
