// The window tests' headers: GoogleTest, Qt Test and the windows' own.
#pragma once
#include "pch_gui.h"
#include "pch_tests.h"

#include <QTest>
